-- A parallel plan groups in the workers and gives the rows of a serial one.
SET max_parallel_workers_per_gather = 2;
SET parallel_setup_cost = 0;
SET parallel_tuple_cost = 0;
SET min_parallel_table_scan_size = 0;
-- The workers do all the grouping.
SET parallel_leader_participation = off;

-- The plan's shape and the workers launched, without the row counts, times
-- and per-worker memory that vary from run to run.
CREATE FUNCTION plan_of(query text) RETURNS SETOF text LANGUAGE plpgsql AS $$
DECLARE
  line text;
BEGIN
  FOR line IN EXECUTE 'EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF, SUMMARY OFF) ' || query LOOP
    CONTINUE WHEN line ~ '^\s*Worker \d+:';
    RETURN NEXT regexp_replace(line, '\s*\(actual .*\)$', '');
  END LOOP;
END $$;

SELECT plan_of('CREATE TEMP TABLE parallel_rows AS
                 SELECT r.line, g.* FROM generated r, tovrel_group(r.rec) g');
SELECT plan_of('CREATE TEMP TABLE parallel_columns AS
                 SELECT line, (tovrel_group(rec)).status, (tovrel_group(rec)).cmg FROM generated');
RESET ALL;

SELECT count(*) AS rows,
       count(*) FILTER (WHERE s IS DISTINCT FROM p) AS differing
  FROM generated_grouped s FULL JOIN parallel_rows p USING (line);
SELECT count(*) FILTER (WHERE (s.status, s.cmg) IS DISTINCT FROM (p.status, p.cmg)) AS differing
  FROM generated_grouped s FULL JOIN parallel_columns p USING (line);

-- An aggregate over the groups, with the partial aggregates in the workers.
SET max_parallel_workers_per_gather = 2;
SET parallel_setup_cost = 0;
SET parallel_tuple_cost = 0;
SET min_parallel_table_scan_size = 0;
SET parallel_leader_participation = off;
SELECT plan_of('CREATE TEMP TABLE parallel_counts AS
                 SELECT g.cmg, count(*) FROM generated r, tovrel_group(r.rec) g GROUP BY g.cmg');
RESET ALL;
SELECT count(*) AS differing FROM (
  (SELECT cmg, count(*) FROM generated_grouped GROUP BY cmg EXCEPT SELECT * FROM parallel_counts)
  UNION ALL
  (SELECT * FROM parallel_counts EXCEPT SELECT cmg, count(*) FROM generated_grouped GROUP BY cmg)) d;
