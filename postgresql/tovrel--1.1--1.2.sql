\echo Use "ALTER EXTENSION tovrel UPDATE TO '1.2'" to load this file. \quit

-- 1.2 adds assessments given as items (a jsonb object of item name ->
-- value); nothing of 1.1 changes.
CREATE FUNCTION tovrel_group_items(items jsonb) RETURNS tovrel_result
  AS 'MODULE_PATHNAME', 'tovrel_group_items'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

CREATE FUNCTION tovrel_explain_items(items jsonb) RETURNS jsonb
  AS 'MODULE_PATHNAME', 'tovrel_explain_items'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

COMMENT ON FUNCTION tovrel_group_items(jsonb) IS
  'Groups an assessment given as items: a jsonb object of item name -> value (names in any case)';
COMMENT ON FUNCTION tovrel_explain_items(jsonb) IS
  'How an assessment given as items is grouped; names that are no item come first as warnings';
