test_that("each bundled XML document groups as the record beside it", {
  for (name in c("fim_2_60", "fim_3_10", "gg_4_00")) {
    xml <- extdata("xml", paste0(name, ".xml"))
    record <- readLines(extdata("xml", paste0(name, ".txt")))
    from_record <- tovrel_group(record)
    for (got in list(tovrel_group_xml(read_text(xml)), tovrel_group_xml(xml, files = TRUE))) {
      expect_identical(got[names(from_record)[1:10]], from_record[1:10], info = name)
      expect_identical(got$message, NA_character_, info = name)
    }
  }
})

test_that("documents that cannot be read give status 99 with the reason, NA gives NA", {
  big <- paste0("<ASSESSMENT>", strrep(" ", 2^20), "</ASSESSMENT>")
  got <- tovrel_group_xml(c("<ASSESSMENT", NA, "", big))
  expect_identical(got$status, c(99L, NA, 99L, 99L))
  expect_true(all(nzchar(got$message[c(1, 3, 4)])))
  expect_match(got$message[4], "larger than 1048576 bytes", fixed = TRUE)
  expect_true(all(is.na(got$tier)))
  expect_identical(is.na(got$message), c(FALSE, TRUE, FALSE, FALSE))
  missing <- tovrel_group_xml(file.path(tempdir(), "no-such.xml"), files = TRUE)
  expect_identical(missing$status, 99L)
  expect_match(missing$message, "no-such.xml", fixed = TRUE)
})

test_that("XML groups as the command groups it, warnings included", {
  cli <- tovrel_cli()
  files <- c(extdata("xml", "gg_4_00.xml"), extdata("xml", "fim_2_60.xml"))
  odd <- tempfile(fileext = ".xml")
  on.exit(unlink(odd))
  writeLines(sub("<R40>", "<R40X>1</R40X><R40>", read_text(files[2]), fixed = TRUE), odd)
  files <- c(files, odd)
  got <- tovrel_group_xml(files, files = TRUE)
  expected <- lapply(cli_rows(c("--xml", files)), cli_fields)
  expect_identical(as_cli_fields(got), expected)
  expect_true("unknown_item" %in% got$warnings[[3]])
})

test_that("items group as the records they were cut from, keys carried, order kept", {
  items <- example_items()
  records <- tovrel_group(example_records())
  got <- tovrel_group_items(items, keys = "id")
  expect_identical(names(got), c("id", names(records), "message"))
  expect_identical(got$id, items$id)
  expect_identical(got[names(records)[1:10]], records[1:10])
  # Shuffled rows keep their own results.
  order <- c(5, 1, 8, 3, 2, 7, 4, 6)
  shuffled <- tovrel_group_items(items[order, ], keys = "id")
  expect_identical(shuffled$id, items$id[order])
  expect_identical(shuffled$cmg, records$cmg[order])
  expect_identical(rownames(shuffled), as.character(1:8))
  # Item columns as factors, and data.table input, give the same.
  as_factors <- items
  as_factors[-1] <- lapply(items[-1], factor)
  expect_identical(tovrel_group_items(as_factors, keys = "id"), got)
  skip_if_not_installed("data.table")
  expect_identical(tovrel_group_items(data.table::as.data.table(items), keys = "id"), got)
})

test_that("several keys of any type come first; an item-less row gives NA, an item-less frame status 1", {
  items <- example_items()[1:3, ]
  items$claim <- c(10.5, NA, 3)
  items$when <- as.Date("2020-01-01") + 0:2
  blank <- items[1, ]
  blank[setdiff(names(items), c("id", "claim", "when"))] <- NA
  input <- rbind(items, blank)
  got <- tovrel_group_items(input, keys = c("when", "id", "claim"))
  expect_identical(names(got)[1:3], c("when", "id", "claim"))
  expect_identical(got$when, input$when)
  expect_identical(got$claim, input$claim)
  expect_identical(got$status[1:3], tovrel_group(example_records()[1:3])$status)
  expect_true(all(is.na(got[4, c("status", "cmg", "tier", "motor_score", "age")])))
  # No item column at all: each row is an assessment with no items, which
  # the library gives status 1 (no system code), as JSON {} does.
  keys_only <- tovrel_group_items(input[c("id", "when")], keys = c("id", "when"))
  expect_identical(keys_only$when, input$when)
  empty <- tovrel_group_xml("<ASSESSMENT/>")
  expect_identical(keys_only$status, rep(1L, nrow(input)))
  expect_identical(keys_only$grouper_version, rep(empty$grouper_version, nrow(input)))
  expect_identical(keys_only$cmg, rep(empty$cmg, nrow(input)))
  expect_identical(keys_only$warnings, rep(list(character()), nrow(input)))
  expect_identical(tovrel_group_items(data.frame(row.names = 1:2))$status, c(1L, 1L))
  none <- tovrel_group_items(input[0, ], keys = c("when", "id", "claim"))
  expect_identical(names(none), names(got))
  expect_identical(nrow(none), 0L)
  expect_identical(names(tovrel_group_xml(character())), names(got)[-(1:3)])
})

test_that("items group as the command groups them: unknown columns warned, a name twice the later", {
  items <- example_items()
  unknown <- cbind(items, R39XX = "04")
  # Eating again after the other items, rated otherwise: it stands over the first.
  twice <- cbind(items, R39AA = "07")
  csv <- tempfile(fileext = ".csv")
  on.exit(unlink(csv))
  for (df in list(unknown, twice)) {
    utils::write.csv(df, csv, row.names = FALSE, na = "")
    got <- tovrel_group_items(df, keys = "id")
    expected <- lapply(cli_rows(c("--items", "--key", "id", csv)), cli_fields)
    expect_identical(as_cli_fields(got), expected)
  }
  warned <- tovrel_group_items(unknown, keys = "id")$warnings
  expect_true(all(vapply(warned, function(w) "unknown_item" %in% w, TRUE)))
  expect_false(identical(tovrel_group_items(twice, keys = "id")$motor_score,
                         tovrel_group_items(items, keys = "id")$motor_score))
  # Told where both columns hold a value; a blank one is no value (the GG
  # rows leave the FIM items blank).
  repeated <- vapply(tovrel_group_items(twice, keys = "id")$warnings,
                     function(w) "duplicate_item" %in% w, TRUE)
  expect_identical(repeated, trimws(items$R39AA) != "")
  expect_true(any(repeated) && !all(repeated))
  # The items rule's fills, as everywhere: the impairment group without its
  # two leading blanks groups as with them.
  bare <- items
  bare$R21A <- trimws(bare$R21A)
  expect_identical(tovrel_group_items(bare, keys = "id")[c("status", "cmg")],
                   tovrel_group_items(items, keys = "id")[c("status", "cmg")])
})

test_that("values with quotes, backslashes, controls and bytes past ASCII reach the grouper whole", {
  base <- example_items()[1, ]
  values <- c("a\"b", "a\\b", "a\tb\nc", "\u00e9\u00e8", "\x01", "")
  rows <- base[rep(1, length(values)), ]
  rows$ASMT_SYS_CD <- values
  got <- tovrel_group_items(rows, keys = "id")
  # None is a system code the grouper takes (the empty one leaves the field
  # blank), and each row is read, none refused with 99.
  expect_identical(got$status, rep(1L, length(values)))
  lapply(values[1:5], function(v) {
    e <- tovrel_explain(data.frame(ASMT_SYS_CD = v), "items")
    check <- Filter(function(s) identical(s$check, "system_code"), e$steps)[[1]]
    expect_false(identical(trimws(check$value), ""), info = v)
  })
})

test_that("many rows keep their order through the results read in parts", {
  items <- example_items()
  one <- tovrel_group_items(items, keys = "id")
  many <- items[rep(seq_len(nrow(items)), 1501), ]
  many$id <- sprintf("%s-%d", many$id, seq_len(nrow(many)))
  got <- tovrel_group_items(many, keys = "id")
  expect_identical(got$id, many$id)
  for (col in setdiff(names(one), "id")) {
    expect_identical(got[[col]], rep(one[[col]], 1501), info = col)
  }
})
