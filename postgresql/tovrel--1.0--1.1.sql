\echo Use "ALTER EXTENSION tovrel UPDATE TO '1.1'" to load this file. \quit

-- 1.1 adds tovrel_explain_xml; nothing of 1.0 changes.
-- How an XML document is grouped, as tovrel_explain explains a record; a
-- document that cannot be read gives status 99 and its failure line as the
-- one step.
CREATE FUNCTION tovrel_explain_xml(document text) RETURNS jsonb
  AS 'MODULE_PATHNAME', 'tovrel_explain_xml'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

COMMENT ON FUNCTION tovrel_explain_xml(text) IS
  'How an XML assessment document is grouped; status 99 and its failure line when it cannot be read';
