-- The bundled examples: the records as the batch command groups them, and
-- each XML document alike with the record it describes.
\getenv data TOVREL_TEST_DATA
\set records :data '/records.txt'
\set records_csv :data '/records.csv'
CREATE TABLE example_records (line bigint GENERATED ALWAYS AS IDENTITY, rec text);
COPY example_records (rec) FROM :'records';
SELECT line, g.* FROM example_records r, tovrel_group(r.rec) g ORDER BY line;
CREATE TEMP TABLE example_expected (file text, line bigint, status int, cmg text,
  motor_score text, cog_score int, age int, grouper_version text, program_version text,
  tier_certain boolean, warnings text);
COPY example_expected FROM :'records_csv' (FORMAT csv, HEADER);
SELECT count(*) AS differing
  FROM example_records r JOIN example_expected e USING (line), tovrel_group(r.rec) g
 WHERE (g.status, g.cmg, g.motor_score, g.cog_score, g.age, g.grouper_version, g.program_version,
        g.tier_certain, array_to_string(g.warnings, ';'))
       IS DISTINCT FROM
       (e.status, e.cmg, e.motor_score, e.cog_score, e.age, e.grouper_version, e.program_version,
        e.tier_certain, coalesce(e.warnings, ''));

-- Each document groups as the record beside it, with no message.
CREATE TABLE example_docs AS
SELECT name,
       pg_read_file(:'data' || '/' || name || '.xml') AS doc,
       rtrim(pg_read_file(:'data' || '/' || name || '.txt'), E'\n') AS rec
  FROM unnest(ARRAY['fim_2_60', 'fim_3_10', 'gg_4_00']) AS name;
SELECT name, x.* FROM example_docs, tovrel_group_xml(doc) x ORDER BY name;
SELECT name, tovrel_group_xml(doc) = tovrel_group(rec) AS same_as_record
  FROM example_docs ORDER BY name;

-- The explanation carries the record's own result; a grouped record's CMG is
-- its tier letter and its partition row's CMG.
SELECT count(*) AS explained,
       count(*) FILTER (WHERE e->'result'->>'cmg' IS NOT DISTINCT FROM (g).cmg
                          AND (e->'result'->>'status')::int = (g).status) AS same_result,
       count(*) FILTER (WHERE (g).status = 0
                          AND e->'tier'->>'letter' || (e->'cmg_row'->>'cmg') = (g).cmg) AS cmg_from_rows
  FROM (SELECT tovrel_explain(rec) AS e, tovrel_group(rec) AS g FROM example_records) s;
SELECT (e->'tier') - 'tables' AS tier, e->'cmg_row'->>'row' AS cmg_row, jsonb_array_length(e->'steps') > 5 AS has_steps
  FROM example_records, tovrel_explain(rec) e WHERE line = 1;
-- The tier tables a result used, as tovrel_tables() reports them.
SELECT count(*) AS tables_used,
       bool_and(t.source = u->>'source' AND t.fingerprint = u->>'fingerprint') AS as_reported
  FROM example_records, tovrel_explain(rec) e, jsonb_array_elements(e->'tier'->'tables') u,
       tovrel_tables() t
 WHERE line = 1 AND t."table" = u->>'table';
SELECT tovrel_explain(NULL) IS NULL AS null_gives_null;
