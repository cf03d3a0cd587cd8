-- The tier tables as `tovrel tables --format csv` lists them.
\getenv data TOVREL_TEST_DATA
\set tables_csv :data '/tables.csv'
CREATE TEMP TABLE tables_expected ("table" text, kind text, versions text, source text,
  rows int, published_rows int, complete boolean, fingerprint text, problem text);
COPY tables_expected FROM :'tables_csv' (FORMAT csv, HEADER);
SELECT (SELECT count(*) FROM tovrel_tables()) AS tables,
       (SELECT count(*) FROM tables_expected) AS listed;
SELECT * FROM tovrel_tables() EXCEPT SELECT * FROM tables_expected;
SELECT * FROM tables_expected EXCEPT SELECT * FROM tovrel_tables();
-- What does not change with the data: kinds, and every version reading tables.
SELECT kind, count(*) > 0 AS present FROM tovrel_tables() GROUP BY kind ORDER BY kind;
SELECT string_agg(DISTINCT v, ' ' ORDER BY v) AS versions
  FROM tovrel_tables(), regexp_split_to_table(versions, ' ') AS v;
SELECT count(*) AS held_over_published FROM tovrel_tables() WHERE rows > published_rows;
SELECT count(*) FILTER (WHERE complete <> (rows = published_rows)) AS complete_wrong,
       count(*) FILTER (WHERE fingerprint !~ '^[0-9a-f]{64}$') AS fingerprint_malformed
  FROM tovrel_tables();
-- The data directory is a superuser's choice, and fixed once a session has grouped.
CREATE ROLE tovrel_plain_user;
SET ROLE tovrel_plain_user;
SET tovrel.data_directory = '/tmp';
RESET ROLE;
DROP ROLE tovrel_plain_user;
SET tovrel.data_directory = '/no/such/directory';
