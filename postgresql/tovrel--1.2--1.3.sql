\echo Use "ALTER EXTENSION tovrel UPDATE TO '1.3'" to load this file. \quit

-- 1.3 adds to every result whether its tier is certain and the codes of its
-- warnings. The functions stay as they are; the module fills the new
-- attributes. CASCADE carries them into any table that stores results.
ALTER TYPE tovrel_result
  ADD ATTRIBUTE tier_certain boolean CASCADE,
  ADD ATTRIBUTE warnings text[] CASCADE;

COMMENT ON TYPE tovrel_result IS
  'One grouped assessment: status, CMG, tier, scores, versions, the failure message, whether the tier is certain and the warning codes';

-- 1.3: tovrel_tables() reports where each tier table comes from (compiled,
-- or a file of the data directory), its fingerprint and why a data file was
-- refused, with the column names every front end uses. A function's result
-- columns cannot change in place, so it is made again.
DROP FUNCTION tovrel_tables();

CREATE FUNCTION tovrel_tables(
    OUT "table" text, OUT kind text, OUT versions text, OUT source text,
    OUT rows int, OUT published_rows int, OUT complete boolean,
    OUT fingerprint text, OUT problem text)
  RETURNS SETOF record
  AS 'MODULE_PATHNAME', 'tovrel_tables'
  LANGUAGE C STABLE STRICT PARALLEL SAFE ROWS 13;

COMMENT ON FUNCTION tovrel_tables() IS
  'Comorbidity tier tables in use: source (compiled or a data file), rows held against the published rows, fingerprint, why a data file was refused';
