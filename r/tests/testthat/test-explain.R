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

test_that("the text form names each decision", {
  text <- format(tovrel_explain(example_records()[1]))
  expect_match(text[1], "status 0, CMG B0105, motor \"34.8\"", fixed = TRUE)
  for (line in c("version 2.60 for discharge date \"20130420\"",
                 "check impairment group \"  01.2   \" -> \"01.2\": row 2, RIC 01: passed",
                 "tier B: single 260 row 6, \"V44.0\" (R24C)",
                 "totals: motor 34.8, cognitive 23",
                 "partition FIM row 5: RIC 01, motor 343..388 -> CMG 0105")) {
    expect_true(paste0("  ", line) %in% text, info = line)
  }
  expect_output(print(tovrel_explain(example_records()[7])),
                "check system code \"MDS 3.0   \" -> \"MDS3.0\": failed, status 1", fixed = TRUE)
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
  # Items with no value at all are no assessment, as tovrel_group_items has it.
  expect_null(tovrel_explain(items[1, 0], "items"))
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

test_that("generated records explain as they group, in printable text", {
  records <- readLines(generated_records(), warn = FALSE)[seq(1, 10000, by = 20)]
  grouped <- tovrel_group(records)
  for (i in seq_along(records)) {
    e <- tovrel_explain(records[i])
    expect_identical(as.integer(e$result$status), grouped$status[i])
    expect_identical(e$result$cmg, grouped$cmg[i])
    codes <- vapply(e$result$warnings, function(w) w$code, "")
    expect_identical(codes, grouped$warnings[[i]])
    text <- format(e)
    expect_true(all(grepl("^[ -~]*$", text)), info = i)
    expect_match(text[1], paste0("^status ", grouped$status[i]))
  }
})
