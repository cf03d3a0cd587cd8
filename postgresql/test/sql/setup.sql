-- The extension installs, and declares its functions as the planner needs
-- them for parallel and distributed plans.
CREATE EXTENSION tovrel;
SELECT extversion, extrelocatable FROM pg_extension WHERE extname = 'tovrel';
SELECT p.proname, pg_get_function_arguments(p.oid) AS arguments,
       pg_get_function_result(p.oid) AS result,
       p.provolatile, p.proparallel, p.proisstrict
  FROM pg_proc p JOIN pg_depend d ON d.objid = p.oid
 WHERE d.refobjid = (SELECT oid FROM pg_extension WHERE extname = 'tovrel')
 ORDER BY p.proname;
SELECT attnum, attname, format_type(atttypid, atttypmod) AS type
  FROM pg_attribute WHERE attrelid = 'tovrel_result'::regclass AND attnum > 0
 ORDER BY attnum;
