-- Each earlier version updated to the default one is the same extension as
-- the default installed afresh: the same functions with the same
-- declarations, types and comments.
\set listing 'sql/extension_listing.psql'
\i :listing
SELECT extension_listing() AS fresh \gset
SELECT count(*) AS objects, count(*) FILTER (WHERE line LIKE '% -- %') AS with_comment
  FROM regexp_split_to_table(:'fresh', E'\n') AS line;
SELECT extversion FROM pg_extension WHERE extname = 'tovrel';
\df tovrel*

CREATE DATABASE tovrel_upgrade TEMPLATE template0;
\c tovrel_upgrade
CREATE EXTENSION tovrel VERSION '1.0';
SELECT extversion FROM pg_extension WHERE extname = 'tovrel';
SELECT to_regprocedure('tovrel_explain_xml(text)') IS NULL AS no_explain_xml;
ALTER EXTENSION tovrel UPDATE TO '1.1';
SELECT extversion FROM pg_extension WHERE extname = 'tovrel';
SELECT to_regprocedure('tovrel_group_items(jsonb)') IS NULL AS no_group_items;
ALTER EXTENSION tovrel UPDATE TO '1.2';
SELECT extversion FROM pg_extension WHERE extname = 'tovrel';
\df tovrel*
-- A 1.2 result type, filled by this build without its new columns.
SELECT * FROM tovrel_group_items('{"R40": "20130420"}');
CREATE TABLE kept AS SELECT r FROM tovrel_group_items('{"R40": "20130420"}') r;
-- The new module serves the old declaration of tovrel_tables() until the update.
SELECT count(*) AS tables, count(*) FILTER (WHERE rows_held <= rows_published) AS held_within
  FROM tovrel_tables();
ALTER EXTENSION tovrel UPDATE TO '1.3';
SELECT extversion FROM pg_extension WHERE extname = 'tovrel';
-- Results stored under 1.2 gain the new columns, empty; new results fill them.
SELECT (r).status, (r).tier_certain, (r).warnings FROM kept;
SELECT status, tier_certain, warnings FROM tovrel_group_items('{"R40": "20130420", "x": 1}');
DROP TABLE kept;
-- Under 1.3 a string literal is jsonb: one value per name, numbers rewritten.
CREATE TABLE kept AS SELECT r FROM tovrel_group_items('{"R40": 2.0130420e7, "R40": 20130420}') r;
SELECT (r).status, (r).warnings FROM kept;
SELECT to_regprocedure('tovrel_group_items(json)') IS NULL AS no_json_items;
ALTER EXTENSION tovrel UPDATE TO '1.4';
SELECT extversion FROM pg_extension WHERE extname = 'tovrel';
-- The same literal still resolves, and reads as it did; json reads it as written.
SELECT r IS NOT DISTINCT FROM tovrel_group_items('{"R40": 2.0130420e7, "R40": 20130420}') AS literal_as_before
  FROM kept;
SELECT r IS NOT DISTINCT FROM tovrel_group_items('{"R40": 2.0130420e7, "R40": 20130420}'::json) AS json_as_jsonb
  FROM kept;
DROP TABLE kept;
\df tovrel*
\i :listing
SELECT extension_listing() = :'fresh' AS same_as_fresh;
-- The functions the updates added work as in a fresh install.
SELECT e->'result'->>'status' AS status, e->'steps'->0->>'step' AS step
  FROM tovrel_explain_xml('<ASSESSMENT><R40>') e;
SELECT (tovrel_group_items('{"R40": "20130420"}')).status,
       (tovrel_group_items('{"R40": "20130420"}'::json)).status AS json_status;
SELECT "table", source, rows <= published_rows AS held_within, length(fingerprint) AS fingerprint_length
  FROM tovrel_tables() WHERE "table" = '400s1';
-- ALTER EXTENSION with no version goes to the default, from each version.
DROP EXTENSION tovrel;
CREATE EXTENSION tovrel VERSION '1.0';
ALTER EXTENSION tovrel UPDATE;
SELECT extversion, extension_listing() = :'fresh' AS same_as_fresh
  FROM pg_extension WHERE extname = 'tovrel';
DROP EXTENSION tovrel;
CREATE EXTENSION tovrel VERSION '1.1';
ALTER EXTENSION tovrel UPDATE;
SELECT extversion, extension_listing() = :'fresh' AS same_as_fresh
  FROM pg_extension WHERE extname = 'tovrel';
DROP EXTENSION tovrel;
CREATE EXTENSION tovrel VERSION '1.2';
ALTER EXTENSION tovrel UPDATE;
SELECT extversion, extension_listing() = :'fresh' AS same_as_fresh
  FROM pg_extension WHERE extname = 'tovrel';
DROP EXTENSION tovrel;
CREATE EXTENSION tovrel VERSION '1.3';
ALTER EXTENSION tovrel UPDATE;
SELECT extversion, extension_listing() = :'fresh' AS same_as_fresh
  FROM pg_extension WHERE extname = 'tovrel';
\c tovrel_regression
DROP DATABASE tovrel_upgrade;
DROP FUNCTION extension_listing();
