# Grouping assessments through libtovrel: data frames in and out.

# Input forms of the library's JSON calls.
FORM_RECORD <- 0L
FORM_XML <- 1L
FORM_ITEMS <- 2L
FORM_XML_FILE <- 3L

result_names <- c("status", "cmg", "tier", "motor_score", "motor_score_text", "cog_score",
                  "age", "grouper_version", "program_version", "tier_certain", "warnings",
                  "warning_texts")

# A plain data.frame from equal-length columns, without as.data.frame's
# conversions (list columns stay list columns).
new_frame <- function(cols) {
  n <- if (length(cols)) length(cols[[1L]]) else 0L
  structure(cols, class = "data.frame", row.names = .set_row_names(n))
}

# One field of each parsed JSON object, as a vector of `type`'s type; a
# missing or null field gives `type` (an NA).
json_field <- function(objects, key, type, convert) {
  vapply(objects, function(o) {
    v <- o[[key]]
    if (is.null(v)) type else convert(v)
  }, type, USE.NAMES = FALSE)
}

must_be_character <- function(x, arg) {
  if (!is.character(x)) {
    stop(sprintf("`%s` must be a character vector, not %s", arg, class(x)[1L]), call. = FALSE)
  }
}

tovrel_group <- function(records, chunk = 8192L) {
  must_be_character(records, "records")
  if (!is.numeric(chunk) || length(chunk) != 1L || is.na(chunk) || chunk < 1) {
    stop("`chunk` must be one positive number", call. = FALSE)
  }
  cols <- .Call(tovrel_r_group, records, chunk)
  names(cols) <- result_names
  # The library names each code of a code_form warning, which the warning
  # bits of the batch cannot carry: those rows take the named texts.
  named <- which(vapply(cols$warnings, function(w) "code_form" %in% w, NA))
  if (length(named)) {
    again <- json_results(.Call(tovrel_r_group_json, FORM_RECORD, records[named]))
    cols$warnings[named] <- again$warnings
    cols$warning_texts[named] <- again$warning_texts
  }
  new_frame(cols)
}

# The rows that the JSON calls wrote (one JSON text per input, NA for NA
# input) as the columns of tovrel_group plus `message`.
json_results <- function(json) {
  n <- length(json)
  rows <- vector("list", n)
  given <- !is.na(json)
  # Parsed as arrays of some thousands, so that no text nears R's limit of
  # 2^31 bytes for one string however many rows there are.
  at <- which(given)
  for (part in split(at, (seq_along(at) - 1L) %/% 5000L)) {
    rows[part] <- jsonlite::parse_json(paste0("[", paste(json[part], collapse = ","), "]"))
  }
  field <- function(key, type, convert) json_field(rows, key, type, convert)
  status <- field("status", NA_integer_, as.integer)
  cmg <- field("cmg", NA_character_, as.character)
  motor_text <- field("motor_score", NA_character_, as.character)
  warning_field <- function(key) {
    lapply(seq_len(n), function(i) {
      if (!given[[i]]) return(NA_character_)
      w <- rows[[i]][["warnings"]]
      vapply(w, function(x) as.character(x[[key]]), "", USE.NAMES = FALSE)
    })
  }
  cols <- list(
    status = status,
    cmg = cmg,
    tier = ifelse(!is.na(status) & status == 0L, substr(cmg, 1L, 1L), NA_character_),
    motor_score = suppressWarnings(as.numeric(motor_text)),
    motor_score_text = motor_text,
    cog_score = field("cog_score", NA_integer_, as.integer),
    age = field("age", NA_integer_, as.integer),
    grouper_version = field("grouper_version", NA_character_, as.character),
    program_version = field("program_version", NA_character_, as.character),
    tier_certain = field("tier_certain", NA, as.logical),
    warnings = warning_field("code"),
    warning_texts = warning_field("text"),
    message = field("message", NA_character_, as.character)
  )
  new_frame(cols)
}

tovrel_group_xml <- function(documents, files = FALSE) {
  must_be_character(documents, "documents")
  if (!is.logical(files) || length(files) != 1L || is.na(files)) {
    stop("`files` must be TRUE or FALSE", call. = FALSE)
  }
  if (files) documents <- path.expand(documents)
  form <- if (files) FORM_XML_FILE else FORM_XML
  json_results(.Call(tovrel_r_group_json, form, documents))
}

# The item columns of `df` (all but `keys`) as character vectors, refusing
# types whose text would not be the value as written.
item_columns <- function(df, keys, arg) {
  if (!is.data.frame(df)) {
    stop(sprintf("`%s` must be a data frame, not %s", arg, class(df)[1L]), call. = FALSE)
  }
  if (!is.character(keys) || anyNA(keys)) {
    stop("`keys` must be a character vector of column names", call. = FALSE)
  }
  missing_keys <- setdiff(keys, names(df))
  if (length(missing_keys)) {
    stop(sprintf("`keys` names columns that `%s` lacks: %s", arg,
                 paste(missing_keys, collapse = ", ")), call. = FALSE)
  }
  # The first column of a key's name is the key; every other column is an
  # item, in order, as the command reads a header: of two columns with an
  # item's name, only the later value is written.
  at <- setdiff(seq_along(df), match(keys, names(df)))
  names <- names(df)[at]
  if (anyNA(names) || any(names == "")) {
    stop(sprintf("every item column of `%s` needs a name", arg), call. = FALSE)
  }
  cols <- Map(function(j, name) {
    col <- df[[j]]
    if (is.factor(col)) col <- as.character(col)
    if (is.logical(col) && all(is.na(col))) col <- as.character(col)
    if (!is.character(col)) {
      # A rating read as a number has lost its leading zero ("04" is 4).
      stop(sprintf(paste0("`%s` column %s is %s: item values must be character, as written ",
                          "in the record (read files with colClasses = \"character\")"),
                   arg, name, class(col)[1L]), call. = FALSE)
    }
    col
  }, at, names)
  list(names = names, cols = cols)
}

tovrel_group_items <- function(df, keys = character()) {
  keys <- unique(keys)
  items <- item_columns(df, keys, "df")
  clash <- intersect(keys, c(result_names, "message"))
  if (length(clash)) {
    stop(sprintf("`keys` may not name a result column: %s", paste(clash, collapse = ", ")),
         call. = FALSE)
  }
  json <- .Call(tovrel_r_items_json, items$names, items$cols, nrow(df))
  result <- json_results(.Call(tovrel_r_group_json, FORM_ITEMS, json))
  key_cols <- lapply(keys, function(k) {
    col <- df[[k]]
    attr(col, "names") <- NULL
    col
  })
  names(key_cols) <- keys
  new_frame(c(key_cols, unclass(result)))
}

tovrel_explain <- function(x, form = c("record", "xml", "xml_file", "items")) {
  form <- match.arg(form)
  if (form == "items") {
    # Names kept as given, not made syntactic or unique.
    if (!is.data.frame(x) && (is.list(x) || (is.character(x) && !is.null(names(x))))) {
      x <- as.data.frame(as.list(x), stringsAsFactors = FALSE, optional = TRUE)
    }
    items <- item_columns(x, character(), "x")
    if (nrow(x) != 1L) {
      stop("`x` must be one assessment: a one-row data frame or a named vector of items",
           call. = FALSE)
    }
    input <- .Call(tovrel_r_items_json, items$names, items$cols, 1L)
    code <- FORM_ITEMS
  } else {
    must_be_character(x, "x")
    if (length(x) != 1L) {
      stop("`x` must be one assessment (a string); use lapply() for several", call. = FALSE)
    }
    input <- if (form == "xml_file") path.expand(x) else x
    code <- switch(form, record = FORM_RECORD, xml = FORM_XML, xml_file = FORM_XML_FILE)
  }
  if (is.na(input)) return(NULL)
  json <- .Call(tovrel_r_explain_json, code, input)
  text <- .Call(tovrel_r_explain_text, code, input)
  structure(jsonlite::parse_json(json), class = "tovrel_explain", text = text)
}

tovrel_tables <- function() {
  json <- .Call(tovrel_r_tables_json)
  tables <- jsonlite::parse_json(json)
  # Columns of fixed types, whatever the values: `versions` a list column
  # even when each table has one version, `problem` text even when all null.
  column <- function(key, type, convert) json_field(tables, key, type, convert)
  new_frame(list(
    table = column("table", NA_character_, as.character),
    kind = column("kind", NA_character_, as.character),
    versions = lapply(tables, function(t) as.character(unlist(t$versions))),
    source = column("source", NA_character_, as.character),
    rows = column("rows", NA_real_, as.numeric),
    published_rows = column("published_rows", NA_real_, as.numeric),
    complete = column("complete", NA, as.logical),
    fingerprint = column("fingerprint", NA_character_, as.character),
    problem = column("problem", NA_character_, as.character)))
}

# Lets the tests use data.table's own syntax on results (data.table is
# only suggested, not imported).
.datatable.aware <- TRUE
