#!/usr/bin/env python3
"""Writes large XML documents into DIR as seeds for fuzz_xml_cost: shapes
that stress the parser (many nodes, deep nesting, attributes at and over the
limits, long names, entities, declarations), each near the 1 MiB limit."""
import os
import sys

LIMIT = 1 << 20


def fill(head, unit, tail):
    count = max(0, (LIMIT - len(head) - len(tail)) // len(unit))
    return head + unit * count + tail


def repeat(head, unit, times, tail, pad="\n"):
    """`times` units, then padding up to the limit: the most a document can
    hold of the unit while the guard still takes it."""
    body = head + unit * times + tail
    return body + pad * max(0, LIMIT - len(body))


def attributes(count, first=0):
    return "".join(" a%d=''" % i for i in range(first, first + count))


def main(out):
    os.makedirs(out, exist_ok=True)
    deep = "<a>" * 254
    deep_end = "</a>" * 254
    seeds = {
        "plain": fill("<ASSESSMENT>", "<R40>20190101</R40>\n", "</ASSESSMENT>"),
        # At the node limit: 32768 nodes in all.
        "plain-items": fill("<ASSESSMENT>", "<R40>" + "2" * 56 + "</R40>\n", "</ASSESSMENT>"),
        "nodes-elements": repeat("<A>", "<a/>", 32767, "</A>"),
        "nodes-declarations": repeat("", "<?xml?>", 32768, ""),
        "nodes-text-unknown": repeat("<A>", "x<!>", 16383, "</A>"),
        "nodes-deep": repeat("<A>" + deep, "<b/>", 8064, deep_end + "</A>"),
        "nodes-comments-long": repeat("<A>", "<!--" + "-" * 20 + "-->", 32767, "</A>"),
        "empty-elements": fill("<A>", "<a/>", "</A>"),
        "text-and-unknown": fill("<A><b><c>", "x<!>", "</c></b></A>"),
        "deep-empty-elements": fill("<A>" + deep, "<a/>", deep_end + "</A>"),
        "deep-comments": fill("<A>" + deep, "x<!---->", deep_end + "</A>"),
        "deep-cdata": fill("<A>" + deep, "<![CDATA[]]>", deep_end + "</A>"),
        "declarations": fill("<A/>", "<?xml?>", ""),
        "long-name": "<" + "a" * (LIMIT - 10) + "/>",
        "entities": fill("<A>", "&#65;&#x41;&amp;&", "</A>"),
        "entity-in-value": fill("<A x='", "&#65;", "'/>"),
        "attributes-128": "<A>" + ("<e" + attributes(128) + "/>") * 32 + "</A>",
        "attributes-per-element": fill("<A>", "<e" + attributes(128) + "/>", "</A>"),
        "attributes-one-element": "<A" + attributes(100000)[: LIMIT - 10] + "/>",
        "latin1": fill("<?xml version='1.0' encoding='ISO-8859-1'?><A>", "<N>\xe9</N>", "</A>"),
    }
    for name, text in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(text.encode("latin-1")[:LIMIT])


if __name__ == "__main__":
    main(sys.argv[1])
