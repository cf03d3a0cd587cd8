-- Many calls leave the backend's memory where it was: nothing is kept from
-- one call to the next, in the server's memory contexts or outside them.
CREATE FUNCTION backend_kb(field text) RETURNS bigint LANGUAGE sql AS $$
  SELECT substring(pg_read_file('/proc/' || pg_backend_pid() || '/status')
                   FROM field || ':\s*(\d+)')::bigint $$;
CREATE FUNCTION context_bytes() RETURNS bigint LANGUAGE sql AS $$
  SELECT sum(total_bytes)::bigint FROM pg_backend_memory_contexts $$;
-- The JIT compiler's own memory would hide ours; one process does all calls.
SET jit = off;
SET max_parallel_workers_per_gather = 0;

-- Documents of every kind, failures included.
CREATE TEMP TABLE memory_docs AS
  SELECT doc FROM example_docs
  UNION ALL VALUES ('<ASSESSMENT><R40>'), ('<a>'), ('<ASSESSMENT/>'), (repeat('<a>', 2000));

-- Calls are driven by a set-returning function in the select list, which
-- streams its rows: the plan holds no more memory for more calls. A small
-- round first, so that the large one differs only in the number of calls.
SELECT count(*) FILTER (WHERE (tovrel_group(rec)).status = 0) > 0 AS grouped
  FROM (SELECT rec, generate_series(1, 2) FROM generated) calls;
SELECT count(*) FILTER (WHERE (tovrel_group_xml(doc)).status = 99) > 0 AS failed
  FROM (SELECT doc, generate_series(1, 500) FROM memory_docs) calls;
SELECT backend_kb('VmHWM') AS peak_kb, backend_kb('RssAnon') AS anon_kb,
       context_bytes() AS contexts
\gset before_

-- 200 000 record calls and 35 000 document calls, each in one query.
SELECT count(*) FILTER (WHERE (tovrel_group(rec)).status = 0) > 0 AS grouped
  FROM (SELECT rec, generate_series(1, 20) FROM generated) calls;
SELECT count(*) FILTER (WHERE (tovrel_group_xml(doc)).status = 99) > 0 AS failed
  FROM (SELECT doc, generate_series(1, 5000) FROM memory_docs) calls;

-- A leak of a few dozen bytes a call would show as megabytes: during a
-- query (the peak), after it (resident private memory), or in the server's
-- memory contexts.
SELECT backend_kb('VmHWM') - :before_peak_kb < 4096 AS peak_flat,
       backend_kb('RssAnon') - :before_anon_kb < 4096 AS rss_flat,
       context_bytes() - :before_contexts < 262144 AS contexts_flat;
