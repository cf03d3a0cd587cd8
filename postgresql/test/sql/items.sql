-- Assessments given as items: a table whose columns are named after the
-- items (in lower case, as SQL folds them) groups as the records it was
-- cut from.
\getenv data TOVREL_TEST_DATA
\set layout :data '/layout.csv'
\set generated :data '/generated.txt'
CREATE TEMP TABLE item_layout (name text, position int, width int);
COPY item_layout FROM :'layout' (FORMAT csv);
SELECT count(*) AS items FROM item_layout;
CREATE TEMP TABLE generated_records (line bigint GENERATED ALWAYS AS IDENTITY, rec text);
COPY generated_records (rec) FROM :'generated';
SELECT format('CREATE TABLE assessments (id bigint, %s)',
              string_agg(format('%I text', lower(name)), ', ' ORDER BY position))
  FROM item_layout \gexec
-- R21A is read one character past its field, so its column holds nine.
SELECT format('INSERT INTO assessments SELECT line, %s FROM generated_records',
              string_agg(format('substr(rec, %s, %s)', position,
                                CASE name WHEN 'R21A' THEN width + 1 ELSE width END),
                         ', ' ORDER BY position))
  FROM item_layout \gexec
SELECT count(*) AS assessments,
       count(*) FILTER (WHERE (tovrel_group(r.rec)).status = 0) AS grouped
  FROM assessments a JOIN generated_records r ON r.line = a.id;
-- Only a record shorter than the characters read, or longer than a record,
-- is told so: the items fill a whole record.
CREATE FUNCTION without_length(r tovrel_result) RETURNS tovrel_result LANGUAGE sql AS
  $$ SELECT (r.status, r.cmg, r.tier, r.motor_score, r.cog_score, r.age, r.grouper_version,
             r.program_version, r.message, r.tier_certain,
             array_remove(array_remove(r.warnings, 'short_record'), 'long_record'))::tovrel_result $$;
CREATE FUNCTION without_length(e jsonb) RETURNS jsonb LANGUAGE sql AS
  $$ SELECT jsonb_set(jsonb_set(e, '{steps}', jsonb_path_query_array(e->'steps',
                '$[*] ? (!exists(@.code) || (@.code != "short_record" && @.code != "long_record"))')),
              '{result,warnings}', jsonb_path_query_array(e->'result'->'warnings',
                '$[*] ? (@.code != "short_record" && @.code != "long_record")')) $$;
SELECT count(*) FILTER (WHERE 'short_record' = ANY ((tovrel_group(r.rec)).warnings)) > 0
         AS some_short,
       count(*) FILTER (WHERE 'short_record' = ANY ((tovrel_group_items(to_jsonb(a) - 'id')).warnings))
         AS short_items
  FROM assessments a JOIN generated_records r ON r.line = a.id;
-- Items write a code that lacks its "^" fill or its dot as the tier tables
-- write it (a record keeps it as written): the others group and explain as
-- their records.
CREATE TEMP TABLE item_runs AS
  SELECT a.id, tovrel_group_items(to_jsonb(a) - 'id') AS g,
         tovrel_explain_items(to_jsonb(a) - 'id') AS e, r.rec
    FROM assessments a JOIN generated_records r ON r.line = a.id;
SELECT count(*) FILTER (WHERE jsonb_path_exists(e, '$.steps[*] ? (@.step == "filled")')) > 0
         AS some_filled
  FROM item_runs;
SELECT count(*) AS differing
  FROM item_runs
 WHERE NOT jsonb_path_exists(e, '$.steps[*] ? (@.step == "filled")')
   AND g IS DISTINCT FROM without_length(tovrel_group(rec));
SELECT count(*) AS explained_differently
  FROM item_runs
 WHERE NOT jsonb_path_exists(e, '$.steps[*] ? (@.step == "filled")')
   AND e IS DISTINCT FROM without_length(tovrel_explain(rec));

-- A column that is no item is a warning step, first; the result is the same.
SELECT jsonb_path_query_array(e->'steps', '$[*] ? (@.code == "unknown_item")') AS unknown,
       (e->'result') - 'warnings'::text = (tovrel_explain(r.rec)->'result') - 'warnings'::text
         AS same_result
  FROM assessments a JOIN generated_records r ON r.line = a.id,
       tovrel_explain_items(to_jsonb(a)) e
 WHERE a.id = 1;

-- Null leaves an item out; numbers are their text; names in any case.
SELECT (tovrel_group_items('{"R40": 20130420, "r21a": "  01.2", "asmt_sys_cd": "IRF-PAI",
        "TRANS_TYPE_CD": 1, "R6": "19440312", "R12": "20130402", "R24A": null}')).*;
-- What cannot be read is status 99 with the reason, in group and explain alike.
SELECT (tovrel_group_items('{"R40": true}')).*;
SELECT (tovrel_group_items('[1, 2]')).status, (tovrel_group_items('[1, 2]')).message;
SELECT e->'result'->>'status' AS status, e->'steps' AS steps
  FROM tovrel_explain_items('{"R40": {"nested": "x"}}') e;
-- An object past the size limit is refused on its size.
SELECT (tovrel_group_items(jsonb_build_object('R40', repeat('1', 1100000)))).message;
SELECT tovrel_explain_items(jsonb_build_object('R40', repeat('1', 1100000)))->'steps';

-- json hands the reader the text as written; jsonb keeps one value per name,
-- in its own order (shorter names first), and writes numbers its own way.
-- Text that jsonb writes back unchanged reads the same through both, and so
-- do the assessments with their names in the table's order.
SELECT count(*) FILTER (WHERE tovrel_group_items(j::json) IS DISTINCT FROM tovrel_group_items(j))
         AS group_differs,
       count(*) FILTER (WHERE tovrel_explain_items(j::json) IS DISTINCT FROM tovrel_explain_items(j))
         AS explain_differs,
       count(*) FILTER (WHERE tovrel_group_items(to_json(a)) IS DISTINCT FROM tovrel_group_items(to_jsonb(a)))
         AS table_order_differs
  FROM assessments a, LATERAL (SELECT to_jsonb(a) - 'id' AS j) s;
-- What jsonb loses: a number's spelling, a repeated name, the order of names
-- (a value wider than its field runs into the next item, so order decides).
CREATE TEMP TABLE written (n int, what text, t text);
INSERT INTO written VALUES
  (1, 'number with an exponent', '{"ASMT_SYS_CD": "IRF-PAI", "TRANS_TYPE_CD": "1", "R6": "19440312",
       "R12": "20130402", "R21A": "  01.2", "R40": 2.0130420e7}'),
  (2, 'name given twice', '{"ASMT_SYS_CD": "IRF-PAI", "TRANS_TYPE_CD": "1", "R6": "19440312",
       "R12": "20130402", "R21A": "  01.2", "R40": "20100101", "R40": "20130420"}'),
  (3, 'value running into the next item', '{"TRANS_TYPE_CD": "3", "ASMT_SYS_CD": "IRF-PAI   1",
       "R6": "19440312", "R12": "20130402", "R21A": "  01.2", "R40": "20130420"}');
SELECT n, what, gj.status AS json_status, gj.cmg AS json_cmg, gj.warnings AS json_warnings,
       gb.status AS jsonb_status, gb.cmg AS jsonb_cmg, gb.warnings AS jsonb_warnings
  FROM written, tovrel_group_items(t::json) gj, tovrel_group_items(t::jsonb) gb
 ORDER BY n;
-- Explain reads json as group does; its result is the group row.
SELECT n, e->'result'->>'status' AS status, e->'result'->'warnings' @> '[{"code": "duplicate_item"}]' AS warns_twice,
       (e->'result'->>'status')::int = (tovrel_group_items(t::json)).status AS as_group
  FROM written, tovrel_explain_items(t::json) e
 ORDER BY n;
-- A string literal, and any text, still resolves, to jsonb's reading as
-- before json was taken; cast to json for the text as written.
SELECT n, tovrel_group_items(t) IS NOT DISTINCT FROM tovrel_group_items(t::jsonb) AS text_as_jsonb,
       tovrel_explain_items(t) = tovrel_explain_items(t::jsonb) AS explained_as_jsonb
  FROM written ORDER BY n;
SELECT status, cmg FROM tovrel_group_items('{"R24A":"x"}');
SELECT status, cmg FROM tovrel_group_items('{"ASMT_SYS_CD": "IRF-PAI", "TRANS_TYPE_CD": "1", "R6": "19440312",
       "R12": "20130402", "R21A": "  01.2", "R40": 2.0130420e7}');
SELECT e->'result'->>'status' AS status FROM tovrel_explain_items('{"R24A":"x"}') e;
SELECT tovrel_group_items(NULL) IS NULL AS null_literal, tovrel_group_items(NULL::json) IS NULL AS null_json,
       tovrel_explain_items(NULL::json) IS NULL AS null_json_explained;
-- Text that is no JSON is refused as the jsonb literal was.
SELECT tovrel_group_items('{"R40": ');
-- json that the reader refuses is status 99 with the reason at its byte, as
-- written (jsonb would have moved it).
SELECT status, message FROM tovrel_group_items('{"R40":    true}'::json);
SELECT status, message FROM tovrel_group_items('{"R40":    true}'::jsonb);
-- A json object past the size limit is refused on its size, unfetched.
SELECT (tovrel_group_items(json_build_object('R40', repeat('1', 1100000)))).message;
SELECT tovrel_explain_items(json_build_object('R40', repeat('1', 1100000)))->'steps';
DROP TABLE written;
DROP TABLE assessments;
