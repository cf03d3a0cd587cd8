\echo Use "ALTER EXTENSION tovrel UPDATE TO '1.3'" to load this file. \quit

-- 1.3 adds to every result whether its tier is certain and the codes of its
-- warnings. The functions stay as they are; the module fills the new
-- attributes. CASCADE carries them into any table that stores results.
ALTER TYPE tovrel_result
  ADD ATTRIBUTE tier_certain boolean CASCADE,
  ADD ATTRIBUTE warnings text[] CASCADE;

COMMENT ON TYPE tovrel_result IS
  'One grouped assessment: status, CMG, tier, scores, versions, the failure message, whether the tier is certain and the warning codes';
