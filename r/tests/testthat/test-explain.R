test_that("the explanation holds the grouped result and the deciding rows", {
  records <- example_records()
  grouped <- tovrel_group(records)
  for (i in seq_along(records)) {
    e <- tovrel_explain(records[i])
    expect_s3_class(e, "tovrel_explain")
    expect_identical(as.integer(e$result$status), grouped$status[i])
    expect_identical(e$result$cmg, grouped$cmg[i])
    expect_identical(e$result$motor_score, grouped$motor_score_text[i])
    if (grouped$status[i] == 0L) {
      expect_identical(paste0(e$tier$letter, e$cmg_row$cmg), grouped$cmg[i])
    } else {
      expect_null(e$tier)
    }
  }
})

test_that("the text form is the command's text, in every input form", {
  dir <- tempfile("explain")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  records <- example_records()
  xml <- extdata("xml", c("fim_2_60.xml", "fim_3_10.xml", "gg_4_00.xml"))
  # Items rows with a name that is no item, and system codes whose quote,
  # backslash and tab the text shows escaped (a failed check).
  items <- example_items()[1:3, -1]
  items$ASMT_SYS_CD[2:3] <- c("IRF\"PAI\\", "IRF\tPAI")
  items$`FOO BAR` <- "x"
  items_csv <- file.path(dir, "items.csv")
  utils::write.csv(items, items_csv, row.names = FALSE, na = "")
  bad <- file.path(dir, "bad.xml")
  writeLines("<ASSESSMENT><R40>2013", bad)
  missing <- file.path(dir, "missing.xml")
  cases <- list(
    # Line 1 gets a tier, line 7 fails the system-code check.
    list(what = "records", args = character(), file = extdata("records.txt"), status = 0L,
         explain = function() lapply(records, tovrel_explain)),
    list(what = "items rows", args = "--items", file = items_csv, status = 0L,
         explain = function() {
           lapply(seq_len(nrow(items)), function(i) tovrel_explain(items[i, ], "items"))
         }),
    list(what = "a document that does not parse", args = "--xml", file = bad, stdin = TRUE,
         status = 1L, explain = function() list(tovrel_explain(file_text(bad), "xml"))),
    list(what = "a document file that does not parse", args = "--xml", file = bad, status = 1L,
         explain = function() list(tovrel_explain(bad, "xml_file"))),
    list(what = "a document file that is not there", args = "--xml", file = missing,
         status = 1L, explain = function() list(tovrel_explain(missing, "xml_file"))))
  for (path in xml) {
    cases <- c(cases, list(
      list(what = basename(path), args = "--xml", file = path, stdin = TRUE, status = 0L,
           explain = local({
             p <- path
             function() list(tovrel_explain(file_text(p), "xml"))
           })),
      list(what = paste(basename(path), "as a file"), args = "--xml", file = path, status = 0L,
           explain = local({
             p <- path
             function() list(tovrel_explain(p, "xml_file"))
           }))))
  }
  for (case in cases) {
    expected <- cli_explain_text(case$args, case$file, isTRUE(case$stdin))
    expect_identical(attr(expected, "status"), case$status, info = case$what)
    got <- case$explain()
    expect_length(got, length(expected))
    for (i in seq_along(got)) {
      info <- paste(case$what, i)
      expect_identical(format(got[[i]]), expected[[i]], info = info)
      expect_identical(capture.output(print(got[[i]])), expected[[i]], info = info)
    }
  }
  # What the cases hold: a tier, a failed check, escaped values, a failure.
  e <- tovrel_explain(records[1])
  expect_identical(format(e)[1],
                   "status 0, CMG B0105, motor \"34.8\", cognitive 23, age 69, grouper \"2.60\", program 4.00")
  expect_true("  tier B: single 260 row 6, \"V44.0\" (R24C)" %in% format(e))
  expect_output(print(tovrel_explain(records[7])), "status 1", fixed = TRUE)
  expect_output(print(tovrel_explain(items[2, ], "items")), "IRF\\x22PAI\\\\", fixed = TRUE)
  expect_output(print(tovrel_explain(missing, "xml_file")), "status 99, not grouped",
                fixed = TRUE)
})

test_that("the text is the library's, kept on the explanation", {
  e <- tovrel_explain(example_records()[1])
  text <- attr(e, "text")
  expect_type(text, "character")
  expect_identical(paste0(paste(format(e), collapse = "\n"), "\n"), text)
  # The nested list is the library's JSON object, nothing more.
  expect_identical(names(e), c("result", "steps", "cmg_row", "tier"))
  attr(e, "text") <- NULL
  expect_error(format(e), "holds no text")
})

test_that("every input form explains, NA gives NULL", {
  xml <- extdata("xml", "gg_4_00.xml")
  record <- readLines(extdata("xml", "gg_4_00.txt"))
  from_record <- tovrel_explain(record)
  expect_identical(tovrel_explain(read_text(xml), "xml")$cmg_row, from_record$cmg_row)
  expect_identical(tovrel_explain(xml, "xml_file")$tier, from_record$tier)
  items <- example_items()
  from_items <- tovrel_explain(items[1, -1], "items")
  expect_identical(from_items$tier, tovrel_explain(example_records()[1])$tier)
  named <- unlist(items[1, -1])
  expect_identical(tovrel_explain(named, "items")$result, from_items$result)
  expect_identical(tovrel_explain(as.list(named), "items")$result, from_items$result)
  expect_null(tovrel_explain(NA_character_))
  # Items whose every value is NA are no assessment, as tovrel_group_items
  # has it; with no item at all, the assessment is an empty one.
  expect_identical(as.integer(tovrel_explain(items[1, 0], "items")$result$status), 1L)
  expect_null(tovrel_explain(data.frame(R40 = NA_character_), "items"))
  expect_null(tovrel_explain(c(R40 = NA_character_), "items"))
  bad <- tovrel_explain("<ASSESSMENT", "xml")
  expect_identical(as.integer(bad$result$status), 99L)
  expect_output(print(bad), "status 99")
})

test_that("a name that is no item comes first as a warning", {
  e <- tovrel_explain(c(R40 = "20130420", FOO = "x"), "items")
  expect_identical(e$steps[[1]]$code, "unknown_item")
  expect_identical(format(e)[2], "  warning: 'FOO' is not an item; its value was not used")
  expect_identical(e$result$warnings[[1]]$code, "unknown_item")
  # A list is read as the named vector: names as given, a name twice the later.
  given <- c(unlist(example_items()[1, -1]), `FOO BAR` = "x", R39AA = "01")
  from_vector <- tovrel_explain(given, "items")
  expect_identical(tovrel_explain(as.list(given), "items"), from_vector)
  expect_identical(format(from_vector)[2],
                   "  warning: 'FOO BAR' is not an item; its value was not used")
  eating <- Filter(function(s) identical(s$item, "R39AA"), from_vector$steps)
  expect_identical(vapply(eating, function(s) s$raw, ""), "01")
})

test_that("generated records explain as they group, in the command's printable text", {
  records <- readLines(generated_records(), warn = FALSE)[seq(1, 10000, by = 20)]
  grouped <- tovrel_group(records)
  file <- tempfile(fileext = ".txt")
  on.exit(unlink(file))
  writeLines(records, file)
  expected <- cli_explain_text(character(), file)
  expect_length(expected, length(records))
  for (i in seq_along(records)) {
    e <- tovrel_explain(records[i])
    expect_identical(as.integer(e$result$status), grouped$status[i])
    expect_identical(e$result$cmg, grouped$cmg[i])
    codes <- vapply(e$result$warnings, function(w) w$code, "")
    expect_identical(codes, grouped$warnings[[i]])
    text <- format(e)
    expect_true(all(grepl("^[ -~]*$", text)), info = i)
    expect_match(text[1], paste0("^status ", grouped$status[i]))
    expect_identical(text, expected[[i]], info = i)
  }
})
