-- The tier tables as `tovrel tables` lists them.
\getenv data TOVREL_TEST_DATA
\set tables_csv :data '/tables.csv'
CREATE TEMP TABLE tables_expected (name text, kind text, versions text,
  rows_held int, rows_published int);
COPY tables_expected FROM :'tables_csv' (FORMAT csv);
SELECT (SELECT count(*) FROM tovrel_tables()) AS tables,
       (SELECT count(*) FROM tables_expected) AS listed;
SELECT * FROM tovrel_tables() EXCEPT SELECT * FROM tables_expected;
SELECT * FROM tables_expected EXCEPT SELECT * FROM tovrel_tables();
-- What does not change with the data: kinds, and every version reading tables.
SELECT kind, count(*) > 0 AS present FROM tovrel_tables() GROUP BY kind ORDER BY kind;
SELECT string_agg(DISTINCT v, ' ' ORDER BY v) AS versions
  FROM tovrel_tables(), regexp_split_to_table(versions, ' ') AS v;
SELECT count(*) AS held_over_published FROM tovrel_tables() WHERE rows_held > rows_published;
