-- Bad input gets a result, never an error or a crash.

-- NULL in, NULL out.
SELECT tovrel_group(NULL) IS NULL AS record_null, tovrel_group_xml(NULL) IS NULL AS xml_null;

-- Records of every length: empty, short, exactly one record, over-long.
\getenv data TOVREL_TEST_DATA
\set records :data '/records.txt'
CREATE TEMP TABLE one AS SELECT rec FROM example_records WHERE line = 1;
SELECT length, g.*
  FROM one, unnest(ARRAY[0, 1, 10, 700, 1614, 1615, 2784, 2785]) AS length,
       tovrel_group(left(rec, length)) g
 ORDER BY length;
-- Whatever follows the first 2785 characters is not read, however long.
-- The result is the same, with a warning that the record is too long.
SELECT n, (l.status, l.cmg, l.motor_score, l.tier_certain) = (g.status, g.cmg, g.motor_score, g.tier_certain)
            AS same,
       l.warnings = 'long_record'::text || g.warnings AS long_record_warned
  FROM one, unnest(ARRAY[1, 100, 100000, 2000000]) AS n,
       tovrel_group(rec || repeat('x', n)) l, tovrel_group(rec) g ORDER BY n;
-- Characters, not bytes: multi-byte text in a record.
SELECT (tovrel_group(repeat('é', 3000))).status AS multibyte,
       ((tovrel_group(rec || repeat('é', 5000))).cmg, (tovrel_group(rec || repeat('é', 5000))).warnings)
         = ((tovrel_group(rec)).cmg, 'long_record'::text || (tovrel_group(rec)).warnings) AS multibyte_tail_ignored,
       -- The grouper reads bytes: 2785 characters of which some take two are too long.
       (tovrel_group(left(rec, 2780) || repeat('é', 5))).warnings AS multibyte_full_length
  FROM one;
SELECT status, cmg, tier, grouper_version FROM tovrel_group(repeat(' ', 2785));

-- Documents that cannot be read: status 99, the reason, every output null.
-- Nesting is limited before parsing: the parser recurses on the backend's
-- stack, and a crashed backend restarts the whole server.
SELECT d.label, x.*
  FROM (VALUES ('empty', ''),
               ('not XML', 'IRF-PAI 1'),
               ('unclosed', '<ASSESSMENT><R40>20211105</R40>'),
               ('bad entity', '<ASSESSMENT><R40>&bogus;</R40></ASSESSMENT>'),
               ('two roots', '<A/><B/>'),
               ('wrong root', '<RECORD><R40>20211105</R40></RECORD>'),
               ('element over record', '<ASSESSMENT><R40>' || repeat('9', 5000) || '</R40></ASSESSMENT>'),
               ('256 levels', repeat('<a>', 256) || repeat('</a>', 256)),
               ('257 levels', repeat('<a>', 257) || repeat('</a>', 257)),
               ('300 000 levels', repeat('<a>', 300000)),
               ('levels behind comments', repeat('<a><!-- </a> -->', 50000)),
               ('many siblings', '<ASSESSMENT>' || repeat('<a/>', 100000) || '</ASSESSMENT>')
       ) AS d(label, doc),
       tovrel_group_xml(d.doc) x
 ORDER BY d.label;
-- Too large: refused unread, in the words of the XML input, which refuses
-- one byte less once it has read it.
SELECT n, status, message, cmg IS NULL AS no_cmg
  FROM unnest(ARRAY[1024 * 1024 - 25, 1024 * 1024 - 24, 100 * 1024 * 1024]) AS n,
       tovrel_group_xml('<ASSESSMENT>' || repeat(' ', n) || '</ASSESSMENT>')
 ORDER BY n;

-- One bad document among good ones does not stop an UPDATE.
CREATE TEMP TABLE docs (name text, doc text, result tovrel_result);
INSERT INTO docs (name, doc) SELECT name, doc FROM example_docs;
INSERT INTO docs (name, doc) VALUES ('broken', '<ASSESSMENT><R40>'), ('missing', NULL);
UPDATE docs SET result = tovrel_group_xml(doc);
SELECT name, (result).status, (result).cmg, (result).message FROM docs ORDER BY name;

-- A database that stores any bytes: documents and records in no valid
-- encoding still give a clean result, and the text returned is valid.
CREATE DATABASE tovrel_ascii ENCODING 'SQL_ASCII' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0;
\c tovrel_ascii
CREATE EXTENSION tovrel;
\getenv data TOVREL_TEST_DATA
\set gg :data '/gg_4_00.xml'
-- The example, then with bytes of no encoding in its dates and comorbidities.
SELECT label, x.status, x.cmg, x.message
  FROM (SELECT pg_read_file(:'gg') AS doc) example,
       LATERAL (VALUES ('as it is', doc),
                       ('bytes in the dates', replace(doc, '2021', E'2\xff\xfe1')),
                       ('bytes in the codes', replace(doc, 'I69', E'I\xc3\x28'))) AS d(label, doc2),
       tovrel_group_xml(d.doc2) x
 ORDER BY label;
SELECT label, x.status, x.cmg, x.message, x.message IS NULL OR x.message ~ '^[ -~]*$' AS plain_message
  FROM (VALUES ('high bytes', E'<ASSESSMENT><R40>\xff\xfe</R40></ASSESSMENT>'),
               ('bytes in a name', E'<ASSESSMENT><R\xc340>20211105</R\xc340></ASSESSMENT>'),
               ('bytes only', E'\xff\xff\xff'),
               ('cut sequence', E'<ASSESSMENT>\xe2\x82</ASSESSMENT>')) AS d(label, doc),
       tovrel_group_xml(d.doc) x
 ORDER BY label;
SELECT (tovrel_group(E'IRF-PAI   1\xff\xfe' || repeat(E'\xe9', 3000))).status AS record_bytes;
\c tovrel_regression
DROP DATABASE tovrel_ascii;

-- A result type changed behind the extension's back is refused with an error,
-- not written into.
BEGIN;
ALTER TYPE tovrel_result DROP ATTRIBUTE message;
SELECT tovrel_group('');
ROLLBACK;
