\echo Use "CREATE EXTENSION tovrel" to load this file. \quit

-- One grouped assessment. status 0 is grouped; 1, 2, 3, 5, 6, 7 and 9 name
-- the check the record failed; 99 is an XML document that could not be read,
-- with every output null and the reason in message. tier_certain is false
-- when rows missing from an incomplete comorbidity tier table could change
-- the tier (null when there is no tier); warnings holds the codes of what
-- may make the result not what was meant (tovrel_explain gives their texts).
CREATE TYPE tovrel_result AS (
  status int,
  cmg text,
  tier text,
  motor_score text,
  cog_score int,
  age int,
  grouper_version text,
  program_version text,
  message text,
  tier_certain boolean,
  warnings text[]
);

-- Results change only with a new build, which comes with a new extension
-- version, or with the tier tables of the data directory (tovrel.data_directory),
-- after which an index over these functions must be rebuilt (REINDEX);
-- nothing is shared between calls, so any worker or shard may run them.
CREATE FUNCTION tovrel_group(record text) RETURNS tovrel_result
  AS 'MODULE_PATHNAME', 'tovrel_group'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

CREATE FUNCTION tovrel_group_xml(document text) RETURNS tovrel_result
  AS 'MODULE_PATHNAME', 'tovrel_group_xml'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

-- How a record is grouped: the object of `tovrel explain --format json`
-- without file and line (result, steps, cmg_row, tier).
CREATE FUNCTION tovrel_explain(record text) RETURNS jsonb
  AS 'MODULE_PATHNAME', 'tovrel_explain'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

-- How an XML document is grouped, as tovrel_explain explains a record; a
-- document that cannot be read gives status 99 and its failure line as the
-- one step.
CREATE FUNCTION tovrel_explain_xml(document text) RETURNS jsonb
  AS 'MODULE_PATHNAME', 'tovrel_explain_xml'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

-- An assessment given as items: an object of item name -> value. json keeps
-- the text as written, so the items reader sees every name, in the order
-- given, and each number as spelled; jsonb keeps one value per name, in its
-- own order, and rewrites numbers.
CREATE FUNCTION tovrel_group_items(items jsonb) RETURNS tovrel_result
  AS 'MODULE_PATHNAME', 'tovrel_group_items'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

CREATE FUNCTION tovrel_explain_items(items jsonb) RETURNS jsonb
  AS 'MODULE_PATHNAME', 'tovrel_explain_items'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

CREATE FUNCTION tovrel_group_items(items json) RETURNS tovrel_result
  AS 'MODULE_PATHNAME', 'tovrel_group_items_json'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

CREATE FUNCTION tovrel_explain_items(items json) RETURNS jsonb
  AS 'MODULE_PATHNAME', 'tovrel_explain_items_json'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

-- A string literal fits json and jsonb alike, so with both it would be
-- refused as ambiguous: text takes it, and reads it as jsonb, as before.
CREATE FUNCTION tovrel_group_items(items text) RETURNS tovrel_result
  AS 'MODULE_PATHNAME', 'tovrel_group_items_text'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

CREATE FUNCTION tovrel_explain_items(items text) RETURNS jsonb
  AS 'MODULE_PATHNAME', 'tovrel_explain_items_text'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

CREATE FUNCTION tovrel_tables(
    OUT "table" text, OUT kind text, OUT versions text, OUT source text,
    OUT rows int, OUT published_rows int, OUT complete boolean,
    OUT fingerprint text, OUT problem text)
  RETURNS SETOF record
  AS 'MODULE_PATHNAME', 'tovrel_tables'
  LANGUAGE C STABLE STRICT PARALLEL SAFE ROWS 13;

COMMENT ON FUNCTION tovrel_group(text) IS
  'Groups a fixed-width assessment record (read on its first 2785 characters)';
COMMENT ON TYPE tovrel_result IS
  'One grouped assessment: status, CMG, tier, scores, versions, the failure message, whether the tier is certain and the warning codes';
COMMENT ON FUNCTION tovrel_group_xml(text) IS
  'Groups an XML assessment document (at most 1 MiB); status 99 and message when it cannot be read';
COMMENT ON FUNCTION tovrel_explain(text) IS
  'How a fixed-width record is grouped: its result, every step, the partition row and the tier row';
COMMENT ON FUNCTION tovrel_explain_xml(text) IS
  'How an XML assessment document is grouped; status 99 and its failure line when it cannot be read';
COMMENT ON FUNCTION tovrel_tables() IS
  'Comorbidity tier tables in use: source (compiled or a data file), rows held against the published rows, fingerprint, why a data file was refused';
COMMENT ON FUNCTION tovrel_group_items(jsonb) IS
  'Groups an assessment given as items: a jsonb object of item name -> value (names in any case)';
COMMENT ON FUNCTION tovrel_explain_items(jsonb) IS
  'How an assessment given as items is grouped; names that are no item come first as warnings';
COMMENT ON FUNCTION tovrel_group_items(json) IS
  'Groups an assessment given as items: a json object of item name -> value, read as written (every name in its order, numbers as spelled)';
COMMENT ON FUNCTION tovrel_explain_items(json) IS
  'How an assessment given as items in a json object, read as written, is grouped; names that are no item come first as warnings';
COMMENT ON FUNCTION tovrel_group_items(text) IS
  'Groups an assessment given as items in JSON text read as jsonb (as a string literal was before 1.4); cast to json to read it as written';
COMMENT ON FUNCTION tovrel_explain_items(text) IS
  'How an assessment given as items in JSON text read as jsonb is grouped; cast to json to read it as written';
