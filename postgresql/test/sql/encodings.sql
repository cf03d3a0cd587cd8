-- Explain in databases of every encoding: input bytes come out escaped, so
-- the jsonb is valid whatever the server's encoding (explain_cases.psql);
-- items read alike as json and as jsonb (items_cases.psql).
\getenv data TOVREL_TEST_DATA
\set cases 'sql/explain_cases.psql'
\set items_cases 'sql/items_cases.psql'
\i :cases
\i :items_cases

CREATE DATABASE tovrel_latin1 ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0;
\c tovrel_latin1
CREATE EXTENSION tovrel;
\i :cases
\i :items_cases
\c tovrel_regression
DROP DATABASE tovrel_latin1;

CREATE DATABASE tovrel_sql_ascii ENCODING 'SQL_ASCII' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0;
\c tovrel_sql_ascii
CREATE EXTENSION tovrel;
\i :cases
\i :items_cases
-- Bytes no encoding allows, as SQL_ASCII stores them.
SELECT e->'result'->>'status' AS status, step_value_free AS system_code
  FROM tovrel_explain(E'\x80\xff\xc3(\\"\x01IRF') e,
       LATERAL (SELECT s->>'value' AS step_value_free FROM jsonb_array_elements(e->'steps') s
                 WHERE s->>'check' = 'system_code') v;
\c tovrel_regression
DROP DATABASE tovrel_sql_ascii;
