\echo Use "ALTER EXTENSION tovrel UPDATE TO '1.4'" to load this file. \quit

-- 1.4 takes items as json too. json keeps the text as written, so the items
-- reader sees every name, in the order given, and each number as spelled;
-- jsonb keeps one value per name, in its own order, and rewrites numbers.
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

COMMENT ON FUNCTION tovrel_group_items(json) IS
  'Groups an assessment given as items: a json object of item name -> value, read as written (every name in its order, numbers as spelled)';
COMMENT ON FUNCTION tovrel_explain_items(json) IS
  'How an assessment given as items in a json object, read as written, is grouped; names that are no item come first as warnings';
COMMENT ON FUNCTION tovrel_group_items(text) IS
  'Groups an assessment given as items in JSON text read as jsonb (as a string literal was before 1.4); cast to json to read it as written';
COMMENT ON FUNCTION tovrel_explain_items(text) IS
  'How an assessment given as items in JSON text read as jsonb is grouped; cast to json to read it as written';
