-- 10 000 generated records, loaded with COPY, grouped in SQL and compared
-- row by row with what `tovrel group --format csv` wrote for the same file.
\getenv data TOVREL_TEST_DATA
\set generated :data '/generated.txt'
\set generated_csv :data '/generated.csv'
CREATE TABLE generated (line bigint GENERATED ALWAYS AS IDENTITY, rec text);
COPY generated (rec) FROM :'generated';
CREATE TABLE generated_expected (file text, line bigint, status int, cmg text,
  motor_score text, cog_score int, age int, grouper_version text, program_version text,
  tier_certain boolean, warnings text);
COPY generated_expected FROM :'generated_csv' (FORMAT csv, HEADER);
SELECT (SELECT count(*) FROM generated) AS records,
       (SELECT count(*) FROM generated_expected) AS expected;
-- Kept for the parallel test.
CREATE TABLE generated_grouped AS
  SELECT r.line, g.* FROM generated r, tovrel_group(r.rec) g;
-- The first differences, if any, then their number.
SELECT e.line, e.status AS expected_status, g.status, e.cmg AS expected_cmg, g.cmg,
       e.motor_score AS expected_motor, g.motor_score
  FROM generated_expected e FULL JOIN generated_grouped g USING (line)
 WHERE (g.status, g.cmg, g.motor_score, g.cog_score, g.age, g.grouper_version, g.program_version,
        g.tier_certain, array_to_string(g.warnings, ';'))
       IS DISTINCT FROM
       (e.status, e.cmg, e.motor_score, e.cog_score, e.age, e.grouper_version, e.program_version,
        e.tier_certain, coalesce(e.warnings, ''))
 ORDER BY line LIMIT 5;
SELECT count(*) AS differing
  FROM generated_expected e FULL JOIN generated_grouped g USING (line)
 WHERE (g.status, g.cmg, g.motor_score, g.cog_score, g.age, g.grouper_version, g.program_version,
        g.tier_certain, array_to_string(g.warnings, ';'))
       IS DISTINCT FROM
       (e.status, e.cmg, e.motor_score, e.cog_score, e.age, e.grouper_version, e.program_version,
        e.tier_certain, coalesce(e.warnings, ''));
-- The tier is the group's first letter, for grouped records only; nothing
-- reads a record's message.
SELECT count(*) FILTER (WHERE status = 0 AND tier IS DISTINCT FROM left(cmg, 1)) AS wrong_tier,
       count(*) FILTER (WHERE status <> 0 AND tier IS NOT NULL) AS tier_without_group,
       count(*) FILTER (WHERE message IS NOT NULL) AS with_message
  FROM generated_grouped;
-- The generated set reaches every grouper version and most checks.
SELECT array_agg(DISTINCT status ORDER BY status) AS statuses FROM generated_grouped;
SELECT count(DISTINCT grouper_version) FILTER (WHERE status = 0) AS grouped_versions,
       count(DISTINCT tier) AS tiers
  FROM generated_grouped;
