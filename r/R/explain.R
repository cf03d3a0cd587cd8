# The text form of an explanation: one line per decision.

quoted <- function(x) if (is.null(x)) "none" else paste0("\"", x, "\"")
or_none <- function(x) if (is.null(x)) "none" else as.character(x)
passed <- function(s) {
  if (isTRUE(s$passed)) "passed" else paste0("failed, status ", or_none(s$status))
}

check_line <- function(s) {
  what <- switch(s$check,
    system_code = sprintf("system code %s -> %s", quoted(s$value), quoted(s$without_blanks)),
    transaction_type = sprintf("transaction type %s", quoted(s$value)),
    discharge_date = sprintf("discharge date %s >= %s", or_none(s$value), or_none(s$first)),
    birth_year = sprintf("birth date %s against admission date %s", quoted(s$birth_date),
                         quoted(s$admission_date)),
    date_order = sprintf("admission %s >= birth %s", or_none(s$admission), or_none(s$birth)),
    age_limit = sprintf("age %s <= %s", or_none(s$value), or_none(s$limit)),
    impairment_group = sprintf("impairment group %s -> %s%s", quoted(s$value), quoted(s$code),
                               if (is.null(s$row)) "" else
                                 sprintf(": row %s, RIC %s", s$row, or_none(s$ric))),
    paste(s$check, other_fields(s, c("step", "check", "status", "passed"))))
  sprintf("check %s: %s", what, passed(s))
}

# "key value" pairs of the fields not already shown.
other_fields <- function(s, shown) {
  rest <- s[setdiff(names(s), shown)]
  if (!length(rest)) return("")
  paste(vapply(names(rest), function(k) {
    v <- rest[[k]]
    v <- if (is.null(v)) "none" else if (is.list(v)) paste(unlist(v), collapse = " ") else
      as.character(v)
    paste(k, v)
  }, ""), collapse = ", ")
}

item_text <- function(s) {
  counted <- if (is.null(s$counted)) "-" else s$counted
  # Motor weights are in tenths; other items count once.
  weight <- if (is.null(s$weight) || !identical(s$group, "motor")) "" else
    sprintf(" x%g", s$weight / 10)
  sprintf("%s %s %s%s", s$item, quoted(s$raw), counted, weight)
}

# The bounds of the partition row that matched ("motor 343..388"), or the
# values looked up when no row did.
partition_bounds <- function(s, row) {
  parts <- character()
  for (k in c("motor", "cog", "age")) {
    lo <- row[[paste0(k, "_low")]]
    hi <- row[[paste0(k, "_high")]]
    if (!is.null(lo) || !is.null(hi)) {
      parts <- c(parts, sprintf("%s %s..%s", if (k == "cog") "cognitive" else k,
                                or_none(lo), or_none(hi)))
    }
  }
  if (length(parts)) return(paste(parts, collapse = ", "))
  sprintf("motor %s, cognitive %s, age %s", or_none(s$motor), or_none(s$cognitive), or_none(s$age))
}

step_line <- function(s, cmg_row = NULL) {
  switch(s$step,
    version = sprintf("version %s for discharge date %s", or_none(s$version),
                      quoted(s$discharge_date)),
    check = check_line(s),
    birth_defaults = if (identical(s$read, s$used)) NA_character_ else
      sprintf("birth date %s used as %s", quoted(s$read), quoted(s$used)),
    age = sprintf("age %s (admission %s, birth %s)", or_none(s$age), or_none(s$admission_date),
                  or_none(s$birth_date)),
    totals = sprintf("totals: motor %s, cognitive %s", format_motor(s), or_none(s$cognitive)),
    partition = sprintf("partition %s row %s: RIC %s, %s -> CMG %s", or_none(s$table),
                        or_none(s$row), or_none(s$ric), partition_bounds(s, cmg_row),
                        or_none(s$cmg)),
    codes = {
      codes <- unlist(lapply(s$codes, or_none))
      held <- codes[codes != ""]
      sprintf("codes read: %s (%s)", or_none(s$read),
              if (length(held)) paste(quoted(held), collapse = " ") else "none")
    },
    tier = if (is.null(s$stage) || identical(s$stage, "none")) {
      sprintf("tier %s: no row qualifies", or_none(s$letter))
    } else {
      sprintf("tier %s: %s %s row %s, %s (%s)", or_none(s$letter), s$stage, or_none(s$table),
              or_none(s$row), quoted(s$code), or_none(s$item))
    },
    warning = sprintf("warning: %s", or_none(s$text)),
    result = sprintf("result: status %s", or_none(s$status)),
    paste0(s$step, ": ", other_fields(s, "step")))
}

format_motor <- function(s) {
  if (identical(s$motor_unit, "tenths")) sprintf("%.1f", s$motor / 10) else or_none(s$motor)
}

format.tovrel_explain <- function(x, ...) {
  r <- x$result
  cmg <- if (identical(r$status, 0L) || identical(r$status, 0)) sprintf(", CMG %s", r$cmg) else ""
  head <- sprintf("status %s%s, motor %s, cognitive %s, age %s, grouper %s, program %s",
                  or_none(r$status), cmg, quoted(r$motor_score), or_none(r$cog_score),
                  or_none(r$age), quoted(r$grouper_version), or_none(r$program_version))
  if (!is.null(r$message)) head <- paste0(head, ": ", r$message)
  steps <- Filter(function(s) !identical(s$step, "item") && !identical(s$step, "result"), x$steps)
  lines <- vapply(steps, step_line, "", cmg_row = x$cmg_row)
  keep <- !is.na(lines)
  lines <- lines[keep]
  steps <- steps[keep]
  # Items come together, one line per form and group, where they stood.
  items <- Filter(function(s) identical(s$step, "item"), x$steps)
  if (length(items)) {
    group <- vapply(items, function(s) paste(s$form, s$group), "")
    item_lines <- unlist(lapply(unique(group), function(g) {
      text <- paste0(g, ": ", paste(vapply(items[group == g], item_text, ""), collapse = ", "))
      # Continuation lines stand under the first item.
      strwrap(text, width = 92, exdent = nchar(g) + 2L)
    }))
    at <- match("totals", vapply(steps, function(s) s$step, ""))
    if (is.na(at)) at <- length(lines) + 1L
    lines <- append(lines, item_lines, after = at - 1L)
  }
  c(head, paste0("  ", lines))
}

print.tovrel_explain <- function(x, ...) {
  cat(format(x, ...), sep = "\n")
  invisible(x)
}
