-- The bundled examples: the records as the batch command groups them, and
-- each XML document alike with the record it describes.
\getenv data TOVREL_TEST_DATA
\set records :data '/records.txt'
\set records_csv :data '/records.csv'
CREATE TABLE example_records (line bigint GENERATED ALWAYS AS IDENTITY, rec text);
COPY example_records (rec) FROM :'records';
SELECT line, g.* FROM example_records r, tovrel_group(r.rec) g ORDER BY line;
CREATE TEMP TABLE example_expected (file text, line bigint, status int, cmg text,
  motor_score text, cog_score int, age int, grouper_version text, program_version text);
COPY example_expected FROM :'records_csv' (FORMAT csv, HEADER);
SELECT count(*) AS differing
  FROM example_records r JOIN example_expected e USING (line), tovrel_group(r.rec) g
 WHERE (g.status, g.cmg, g.motor_score, g.cog_score, g.age, g.grouper_version, g.program_version)
       IS DISTINCT FROM
       (e.status, e.cmg, e.motor_score, e.cog_score, e.age, e.grouper_version, e.program_version);

-- Each document groups as the record beside it, with no message.
CREATE TABLE example_docs AS
SELECT name,
       pg_read_file(:'data' || '/' || name || '.xml') AS doc,
       rtrim(pg_read_file(:'data' || '/' || name || '.txt'), E'\n') AS rec
  FROM unnest(ARRAY['fim_2_60', 'fim_3_10', 'gg_4_00']) AS name;
SELECT name, x.* FROM example_docs, tovrel_group_xml(doc) x ORDER BY name;
SELECT name, tovrel_group_xml(doc) = tovrel_group(rec) AS same_as_record
  FROM example_docs ORDER BY name;
