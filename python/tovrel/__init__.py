"""Case-mix grouping of inpatient rehabilitation assessments from Python.

The grouper of libtovrel (the library inside this package, or the one the
environment variable TOVREL_LIBRARY names) for single assessments, pandas and
Dask.

One assessment, in any of its forms, gives a Result (a NamedTuple with the
fields of a `tovrel group --format jsonl` row, its warnings as (code, text)
pairs and tier_certain):

    >>> import tovrel
    >>> r = tovrel.group(record)              # fixed-width record, bytes or str
    >>> r.status, r.cmg, r.motor_score
    (0, 'B0105', '34.8')
    >>> tovrel.group_xml(text)                # an XML document's text
    >>> tovrel.group_xml_file("a.xml")        # an XML file (OSError if unreadable)
    >>> tovrel.group_items({"R40": "20130420", "R21A": "  01.2", ...})
    >>> tovrel.explain(record)                # how it was grouped, as a dict
    >>> tovrel.explain(text, form="xml")      # forms: record, xml, xml_file, items
    >>> tovrel.tables()                       # the tier tables: rows held, complete

A bad assessment is never an exception: it is a status (1 to 9 for a failed
check, 99 with `message` for a document or items that cannot be read).
Arguments of the wrong type raise TypeError, impossible values ValueError and
files that cannot be opened OSError.

Many records at once give a DataFrame, one row per record in order, with the
columns status, cmg, motor_score, cog_score, age, grouper_version,
program_version, tier_certain (nullable boolean), message and warnings (the
codes joined by ";", as in `tovrel group`'s CSV):

    >>> df = tovrel.group_many(records)       # list, Series or numpy array
    >>> df = tovrel.group_many(pd.Series(lines, index=ids), jobs=4)

and a DataFrame whose columns are named after items (any case), one
assessment a row, keeps its other columns as keys and its index:

    >>> items = pd.read_csv("examples/items.csv", dtype=str, keep_default_na=False)
    >>> tovrel.group_frame(items)             # the `id` column is kept as a key
    >>> tovrel.group_frame(items, keys=["id"])

Read item files with dtype=str: a number column is refused, since "04" read
as 4 would change the result. Both group in the library on several threads
(jobs; default one per core, one for small inputs) with the GIL released,
and give the same rows whatever the number of jobs.

tovrel.dask.group_frame and tovrel.dask.group_many do the same for Dask
DataFrames and Series, partition by partition.

The wheel is built from the source tree by one command with Debian's tools,

    /usr/bin/python3 -m pip wheel --no-build-isolation --no-deps ./python -w dist

and carries the libtovrel.so built with it, so that it groups exactly as the
tree it came from; TOVREL_LIBRARY=/path/to/libtovrel.so.4 (or the name
libtovrel.so.4, for the dynamic loader to find) uses another one instead.
"""
from ._core import (COLUMNS, Result, explain, group, group_frame, group_items, group_many,
                    group_xml, group_xml_file, is_item, tables)
from ._lib import library_path

__all__ = ["COLUMNS", "Result", "explain", "group", "group_frame", "group_items", "group_many",
           "group_xml", "group_xml_file", "is_item", "library_path", "tables"]
__version__ = "4.0"
