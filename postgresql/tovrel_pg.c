/* PostgreSQL entry points of the tovrel extension. The grouping itself is in
 * boundary.cpp; this file only turns text values into calls to it and its
 * results into rows, using the server's memory contexts. */
#include "postgres.h"

#include "access/detoast.h"
#include "access/htup_details.h"
#include "catalog/pg_type.h"
#include "fmgr.h"
#include "funcapi.h"
#include "mb/pg_wchar.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/guc.h"
#include "utils/jsonb.h"
#include "utils/tuplestore.h"

#include "boundary.h"

PG_MODULE_MAGIC;

void		_PG_init(void);

/* tovrel.data_directory: where the tier tables are read from, once per
 * backend on first use; superuser only, as it decides every result. */
static char *data_directory = NULL;

static bool
check_data_directory(char **newval, void **extra, GucSource source)
{
	(void) extra;
	(void) source;
	if (tovrel_pg_set_data_directory(*newval, 0))
		return true;
	GUC_check_errdetail("The tier tables of this session are loaded already; "
						"the setting takes effect in new sessions.");
	return false;
}

static void
assign_data_directory(const char *newval, void *extra)
{
	(void) extra;
	tovrel_pg_set_data_directory(newval, 1);
}

void
_PG_init(void)
{
	DefineCustomStringVariable("tovrel.data_directory",
							   "Directory of the tier tables that replace the compiled ones.",
							   "Empty: the environment variable TOVREL_DATA_DIR, else the "
							   "directory fixed at install time. Read when a session first groups.",
							   &data_directory, "", PGC_SUSET, 0,
							   check_data_directory, assign_data_directory, NULL);
	MarkGUCPrefixReserved("tovrel");
}

PG_FUNCTION_INFO_V1(tovrel_group);
PG_FUNCTION_INFO_V1(tovrel_group_xml);
PG_FUNCTION_INFO_V1(tovrel_tables);
PG_FUNCTION_INFO_V1(tovrel_explain);
PG_FUNCTION_INFO_V1(tovrel_explain_xml);
PG_FUNCTION_INFO_V1(tovrel_group_items);
PG_FUNCTION_INFO_V1(tovrel_explain_items);
PG_FUNCTION_INFO_V1(tovrel_group_items_json);
PG_FUNCTION_INFO_V1(tovrel_explain_items_json);
PG_FUNCTION_INFO_V1(tovrel_group_items_text);
PG_FUNCTION_INFO_V1(tovrel_explain_items_text);

/* The columns of tovrel_result, in order. Versions before 1.3 of the
 * extension have the first nine only; their functions keep working with this
 * module until the extension is updated. */
static const Oid kResultTypes[] = {INT4OID, TEXTOID, TEXTOID, TEXTOID, INT4OID, INT4OID,
                                   TEXTOID, TEXTOID, TEXTOID, BOOLOID, TEXTARRAYOID};
#define RESULT_COLUMNS ((int) lengthof(kResultTypes))
#define RESULT_COLUMNS_BEFORE_1_3 9

/* The result row's descriptor, looked up once per call site and kept for the
 * life of the query. A type altered after CREATE EXTENSION is refused rather
 * than written into blindly. */
static TupleDesc
result_desc(FunctionCallInfo fcinfo)
{
	TupleDesc	desc = (TupleDesc) fcinfo->flinfo->fn_extra;

	if (desc == NULL)
	{
		TupleDesc	found;
		MemoryContext old;
		int			i;

		if (get_call_result_type(fcinfo, NULL, &found) != TYPEFUNC_COMPOSITE)
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("tovrel: the result type must be tovrel_result")));
		if (found->natts != RESULT_COLUMNS && found->natts != RESULT_COLUMNS_BEFORE_1_3)
			ereport(ERROR,
					(errcode(ERRCODE_DATATYPE_MISMATCH),
					 errmsg("tovrel: tovrel_result has %d columns, expected %d",
							found->natts, RESULT_COLUMNS)));
		for (i = 0; i < found->natts; i++)
		{
			Form_pg_attribute att = TupleDescAttr(found, i);

			if (att->attisdropped || att->atttypid != kResultTypes[i])
				ereport(ERROR,
						(errcode(ERRCODE_DATATYPE_MISMATCH),
						 errmsg("tovrel: column %d of tovrel_result has been altered", i + 1)));
		}
		old = MemoryContextSwitchTo(fcinfo->flinfo->fn_mcxt);
		desc = BlessTupleDesc(CreateTupleDescCopy(found));
		MemoryContextSwitchTo(old);
		fcinfo->flinfo->fn_extra = desc;
	}
	return desc;
}

/* A text value that is valid in the database's encoding. Failure lines can
 * quote the document, and a document in a SQL_ASCII database may hold any
 * bytes; those the encoding rejects become '?'. */
static Datum
safe_text(const char *s, size_t length)
{
	text	   *t = cstring_to_text_with_len(s, (int) length);

	if (!pg_verify_mbstr(GetDatabaseEncoding(), VARDATA(t), (int) length, true))
	{
		char	   *p = VARDATA(t);
		size_t		i;

		for (i = 0; i < length; i++)
			if (p[i] == '\0' || IS_HIGHBIT_SET(p[i]))
				p[i] = '?';
	}
	return PointerGetDatum(t);
}

static Datum
result_datum(FunctionCallInfo fcinfo, const TovrelPgResult *r)
{
	TupleDesc	desc = result_desc(fcinfo);
	Datum		values[RESULT_COLUMNS];
	bool		nulls[RESULT_COLUMNS];
	int			i;

	for (i = 0; i < RESULT_COLUMNS; i++)
	{
		values[i] = (Datum) 0;
		nulls[i] = true;
	}
	values[0] = Int32GetDatum(r->status);
	nulls[0] = false;
	if (r->grouped)
	{
		values[1] = safe_text(r->cmg, strlen(r->cmg));
		values[3] = safe_text(r->motorScore, strlen(r->motorScore));
		values[4] = Int32GetDatum(r->cogScore);
		values[5] = Int32GetDatum(r->age);
		values[6] = safe_text(r->grouperVersion, strlen(r->grouperVersion));
		values[7] = safe_text(r->programVersion, strlen(r->programVersion));
		nulls[1] = nulls[3] = nulls[4] = nulls[5] = nulls[6] = nulls[7] = false;
	}
	if (r->tier != '\0')
	{
		values[2] = safe_text(&r->tier, 1);
		nulls[2] = false;
	}
	if (r->messageLength > 0)
	{
		values[8] = safe_text(r->message, r->messageLength);
		nulls[8] = false;
	}
	if (desc->natts == RESULT_COLUMNS)
	{
		Datum	   *codes = palloc(sizeof(Datum) * Max(r->warningCount, 1));
		const char *code = r->warnings;

		if (r->tierCertain >= 0)
		{
			values[9] = BoolGetDatum(r->tierCertain == 1);
			nulls[9] = false;
		}
		for (i = 0; i < r->warningCount; i++)
		{
			codes[i] = CStringGetTextDatum(code);
			code += strlen(code) + 1;
		}
		values[10] = PointerGetDatum(construct_array(codes, r->warningCount, TEXTOID, -1, false,
													 TYPALIGN_INT));
		nulls[10] = false;
	}
	return HeapTupleGetDatum(heap_form_tuple(desc, values, nulls));
}

/* Argument 0 as a record: its first TOVREL_PG_RECORD_LENGTH characters and
 * one more, which tells that the record is too long. Only that much of a
 * long value is fetched. */
static const char *
record_arg(FunctionCallInfo fcinfo, size_t *used)
{
	const int	keep = TOVREL_PG_RECORD_LENGTH + 1;
	int32		sliceBytes = keep * pg_database_encoding_max_length();
	text	   *record = PG_GETARG_TEXT_P_SLICE(0, 0, sliceBytes);
	int			length = VARSIZE(record) - VARHDRSZ;

	/* Characters are counted only when there may be too many of them. */
	if (length > keep)
		length = Min(length, pg_mbcharcliplen(VARDATA(record), length, keep));
	*used = (size_t) length;
	return VARDATA(record);
}

/* tovrel_group(record text) RETURNS tovrel_result */
Datum
tovrel_group(PG_FUNCTION_ARGS)
{
	size_t		length;
	const char *record = record_arg(fcinfo, &length);
	TovrelPgResult r;

	tovrel_pg_group_record(record, length, &r);
	PG_RETURN_DATUM(result_datum(fcinfo, &r));
}

/* tovrel_group_xml(document text) RETURNS tovrel_result */
Datum
tovrel_group_xml(PG_FUNCTION_ARGS)
{
	Datum		value = PG_GETARG_DATUM(0);
	Size		length = toast_raw_datum_size(value) - VARHDRSZ;
	TovrelPgResult r;

	/* An oversized document is refused on its size, without being fetched. */
	if (length > TOVREL_PG_XML_MAX_BYTES)
		tovrel_pg_group_xml(NULL, length, &r);
	else
	{
		text	   *document = DatumGetTextPP(value);

		tovrel_pg_group_xml(VARDATA_ANY(document), VARSIZE_ANY_EXHDR(document), &r);
	}
	PG_RETURN_DATUM(result_datum(fcinfo, &r));
}

/* The explanation's JSON text as jsonb. The text is printable ASCII (input
 * bytes come escaped), so it reads the same in every server encoding. */
static Datum
explanation_datum(int rc, const char *json, size_t jsonLength)
{
	char	   *copy;

	if (rc != 0)
		ereport(ERROR,
				(errcode(ERRCODE_OUT_OF_MEMORY),
				 errmsg("%.*s", (int) jsonLength, json)));
	/* Copied before the server runs anything that could call us again. */
	copy = pnstrdup(json, jsonLength);
	return DirectFunctionCall1(jsonb_in, CStringGetDatum(copy));
}

/* tovrel_explain(record text) RETURNS jsonb */
Datum
tovrel_explain(PG_FUNCTION_ARGS)
{
	size_t		length;
	const char *record = record_arg(fcinfo, &length);
	const char *json;
	size_t		jsonLength;
	int			rc = tovrel_pg_explain_record(record, length, &json, &jsonLength);

	PG_RETURN_DATUM(explanation_datum(rc, json, jsonLength));
}

/* tovrel_explain_xml(document text) RETURNS jsonb */
Datum
tovrel_explain_xml(PG_FUNCTION_ARGS)
{
	Datum		value = PG_GETARG_DATUM(0);
	Size		length = toast_raw_datum_size(value) - VARHDRSZ;
	const char *json;
	size_t		jsonLength;
	int			rc;

	/* As tovrel_group_xml: an oversized document is refused unfetched. */
	if (length > TOVREL_PG_XML_MAX_BYTES)
		rc = tovrel_pg_explain_xml(NULL, length, &json, &jsonLength);
	else
	{
		text	   *document = DatumGetTextPP(value);

		rc = tovrel_pg_explain_xml(VARDATA_ANY(document), VARSIZE_ANY_EXHDR(document),
								   &json, &jsonLength);
	}
	PG_RETURN_DATUM(explanation_datum(rc, json, jsonLength));
}

/* tovrel_tables() RETURNS TABLE ("table", kind, versions, source, rows,
 * published_rows, complete, fingerprint, problem) */
Datum
tovrel_tables(PG_FUNCTION_ARGS)
{
	ReturnSetInfo *rsinfo = (ReturnSetInfo *) fcinfo->resultinfo;
	int			count = tovrel_pg_table_count();
	int			i;
	bool		old;

	InitMaterializedSRF(fcinfo, 0);
	/* Up to 1.2 the function was declared with five columns (name, kind,
	 * versions, rows_held, rows_published); it keeps working until the update. */
	old = rsinfo->setDesc->natts == 5;
	if (!old && rsinfo->setDesc->natts != 9)
		ereport(ERROR,
				(errcode(ERRCODE_DATATYPE_MISMATCH),
				 errmsg("tovrel: tovrel_tables() returns %d columns, expected 9 (ALTER EXTENSION tovrel UPDATE)",
						rsinfo->setDesc->natts)));
	for (i = 0; i < count; i++)
	{
		TovrelPgTable t;
		Datum		values[9];
		bool		nulls[9] = {false, false, false, false, false, false, false, false, false};

		if (!tovrel_pg_table(i, &t))
			ereport(ERROR,
					(errcode(ERRCODE_OUT_OF_MEMORY),
					 errmsg("tovrel: the tier table report could not be made")));
		if (old)
		{
			values[0] = CStringGetTextDatum(t.table);
			values[1] = CStringGetTextDatum(t.kind);
			values[2] = CStringGetTextDatum(t.versions);
			values[3] = Int32GetDatum(t.rows);
			values[4] = Int32GetDatum(t.publishedRows);
			tuplestore_putvalues(rsinfo->setResult, rsinfo->setDesc, values, nulls);
			continue;
		}
		values[0] = CStringGetTextDatum(t.table);
		values[1] = CStringGetTextDatum(t.kind);
		values[2] = CStringGetTextDatum(t.versions);
		values[3] = CStringGetTextDatum(t.source);
		values[4] = Int32GetDatum(t.rows);
		values[5] = Int32GetDatum(t.publishedRows);
		values[6] = BoolGetDatum(t.complete != 0);
		values[7] = CStringGetTextDatum(t.fingerprint);
		if (t.problem != NULL)
			values[8] = CStringGetTextDatum(t.problem);
		else
			nulls[8] = true;
		tuplestore_putvalues(rsinfo->setResult, rsinfo->setDesc, values, nulls);
	}
	return (Datum) 0;
}

/* The text of a jsonb value, or NULL with *length set when it is larger
 * than the items limit (then it is not fetched). */
static char *
jsonb_items(Datum value, size_t *length)
{
	Size		stored = toast_raw_datum_size(value);
	Jsonb	   *items;
	char	   *text;

	if (stored > TOVREL_PG_ITEMS_MAX_BYTES)
	{
		*length = stored;
		return NULL;
	}
	items = DatumGetJsonbP(value);
	text = JsonbToCString(NULL, &items->root, VARSIZE(items));
	*length = strlen(text);
	return text;
}

/* A json argument's bytes as written: json keeps every name, their order
 * and each number's spelling, which the reader needs to see. NULL with
 * *length set when it is larger than the items limit (not fetched then). */
static const char *
json_items(Datum value, size_t *length)
{
	Size		stored = toast_raw_datum_size(value) - VARHDRSZ;
	text	   *json;

	if (stored > TOVREL_PG_ITEMS_MAX_BYTES)
	{
		*length = stored;
		return NULL;
	}
	json = DatumGetTextPP(value);
	*length = VARSIZE_ANY_EXHDR(json);
	return VARDATA_ANY(json);
}

/* A text argument read as jsonb, as a string literal was read before the
 * json functions came: the text overloads only keep such calls unambiguous. */
static char *
text_items(Datum value, size_t *length)
{
	char	   *json = text_to_cstring(DatumGetTextPP(value));

	return jsonb_items(DirectFunctionCall1(jsonb_in, CStringGetDatum(json)), length);
}

/* The result and the explanation of items text, whichever type it came in. */
static Datum
items_result(FunctionCallInfo fcinfo, const char *items, size_t length)
{
	TovrelPgResult r;

	tovrel_pg_group_items(items, length, &r);
	return result_datum(fcinfo, &r);
}

static Datum
items_explanation(const char *items, size_t length)
{
	const char *json;
	size_t		jsonLength;
	int			rc = tovrel_pg_explain_items(items, length, &json, &jsonLength);

	return explanation_datum(rc, json, jsonLength);
}

/* tovrel_group_items(items jsonb) RETURNS tovrel_result */
Datum
tovrel_group_items(PG_FUNCTION_ARGS)
{
	size_t		length;
	const char *items = jsonb_items(PG_GETARG_DATUM(0), &length);

	PG_RETURN_DATUM(items_result(fcinfo, items, length));
}

/* tovrel_explain_items(items jsonb) RETURNS jsonb */
Datum
tovrel_explain_items(PG_FUNCTION_ARGS)
{
	size_t		length;
	const char *items = jsonb_items(PG_GETARG_DATUM(0), &length);

	PG_RETURN_DATUM(items_explanation(items, length));
}

/* tovrel_group_items(items json) RETURNS tovrel_result */
Datum
tovrel_group_items_json(PG_FUNCTION_ARGS)
{
	size_t		length;
	const char *items = json_items(PG_GETARG_DATUM(0), &length);

	PG_RETURN_DATUM(items_result(fcinfo, items, length));
}

/* tovrel_explain_items(items json) RETURNS jsonb */
Datum
tovrel_explain_items_json(PG_FUNCTION_ARGS)
{
	size_t		length;
	const char *items = json_items(PG_GETARG_DATUM(0), &length);

	PG_RETURN_DATUM(items_explanation(items, length));
}

/* tovrel_group_items(items text) RETURNS tovrel_result */
Datum
tovrel_group_items_text(PG_FUNCTION_ARGS)
{
	size_t		length;
	const char *items = text_items(PG_GETARG_DATUM(0), &length);

	PG_RETURN_DATUM(items_result(fcinfo, items, length));
}

/* tovrel_explain_items(items text) RETURNS jsonb */
Datum
tovrel_explain_items_text(PG_FUNCTION_ARGS)
{
	size_t		length;
	const char *items = text_items(PG_GETARG_DATUM(0), &length);

	PG_RETURN_DATUM(items_explanation(items, length));
}
