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
SELECT count(*) AS differing
  FROM assessments a JOIN generated_records r ON r.line = a.id
 WHERE tovrel_group_items(to_jsonb(a) - 'id') IS DISTINCT FROM without_length(tovrel_group(r.rec));
SELECT count(*) AS explained_differently
  FROM assessments a JOIN generated_records r ON r.line = a.id
 WHERE tovrel_explain_items(to_jsonb(a) - 'id') IS DISTINCT FROM without_length(tovrel_explain(r.rec));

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
DROP TABLE assessments;
