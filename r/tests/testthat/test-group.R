test_that("the bundled records group as the command groups them", {
  # file,line rows of `tovrel group examples/records.txt`.
  expected <- data.frame(
    status = c(0L, 0L, 0L, 0L, 0L, 0L, 1L, 9L),
    cmg = c("B0105", "A1001", "C0704", "D0405", "B0102", "D2002", "     ", "     "),
    tier = c("B", "A", "C", "D", "B", "D", NA, NA),
    motor_score = c(34.8, 53.5, 27.2, 33, 66, 49, 0, 0),
    motor_score_text = c("34.8", "53.5", "27.2", "33", "66", "49.0", " 0.0", " 0.0"),
    cog_score = c(23L, 30L, 28L, 0L, 0L, 30L, 0L, 0L),
    age = c(69L, 72L, 89L, 61L, 72L, 64L, 0L, 69L),
    grouper_version = c("2.60", "2.40", "3.10", "4.00", "4.00", "2.90", "2.60", "2.60"),
    program_version = "4.00",
    stringsAsFactors = FALSE)
  got <- tovrel_group(example_records())
  expect_s3_class(got, "data.frame")
  expect_identical(class(got), "data.frame")
  expect_identical(got[names(expected)], expected)
  expect_identical(got$tier_certain[7:8], c(NA, NA))
  expect_true(all(!is.na(got$tier_certain[1:6])))
  expect_true(is.list(got$warnings))
})

test_that("NA gives a row of NA among grouped rows, and nothing gives no rows", {
  records <- example_records()
  got <- tovrel_group(c(NA, records[1], NA_character_, records[2]))
  plain <- tovrel_group(records[1:2])
  expect_identical(nrow(got), 4L)
  for (col in setdiff(names(got), c("warnings", "warning_texts"))) {
    expect_true(all(is.na(got[[col]][c(1, 3)])), info = col)
    expect_identical(got[[col]][c(2, 4)], plain[[col]], info = col)
  }
  expect_identical(got$warnings[[1]], NA_character_)
  empty <- tovrel_group(character())
  expect_identical(nrow(empty), 0L)
  expect_identical(names(empty), names(plain))
})

test_that("every chunk size gives the same result", {
  records <- rep(c(example_records(), NA, "", strrep("X", 3000)), 5)
  whole <- tovrel_group(records)
  for (chunk in c(1, 2, 7, length(records) - 1, length(records), 1e6)) {
    expect_identical(tovrel_group(records, chunk = chunk), whole, info = chunk)
  }
})

test_that("records cut short, run long or past ASCII are grouped as the command groups them", {
  records <- example_records()
  odd <- c(substr(records[1], 1, 1000), substr(records[1], 1, 1614), substr(records[1], 1, 1615),
           paste0(records[1], strrep("Z", 4000)), "", " ",
           paste0(substr(records[1], 1, 10), "\u00e9", substring(records[1], 12)),
           iconv(paste0("IRF-PAI", "\xe9"), "latin1", "latin1"))
  path <- tempfile()
  on.exit(unlink(path))
  writeLines(odd, path, useBytes = TRUE)
  expect_identical(as_cli_fields(tovrel_group(odd)), lapply(cli_rows(path), cli_fields))
})

test_that("wrong argument types are refused by name", {
  cases <- list(
    list(quote(tovrel_group(1:3)), "`records` must be a character vector"),
    list(quote(tovrel_group(factor("a"))), "`records` must be a character vector"),
    list(quote(tovrel_group(list("a"))), "`records` must be a character vector"),
    list(quote(tovrel_group(NULL)), "`records` must be a character vector"),
    list(quote(tovrel_group("a", chunk = 0)), "`chunk`"),
    list(quote(tovrel_group("a", chunk = NA)), "`chunk`"),
    list(quote(tovrel_group("a", chunk = "a")), "`chunk`"),
    list(quote(tovrel_group_xml(1)), "`documents` must be a character vector"),
    list(quote(tovrel_group_xml("<a/>", files = NA)), "`files`"),
    list(quote(tovrel_group_items("R40")), "`df` must be a data frame"),
    list(quote(tovrel_group_items(data.frame(R39AA = 4L))), "`df` column R39AA is integer"),
    list(quote(tovrel_group_items(data.frame(R39AA = "04"), keys = "id")), "`keys` names columns"),
    list(quote(tovrel_group_items(data.frame(R39AA = "04"), keys = 1)), "`keys` must be"),
    list(quote(tovrel_group_items(data.frame(status = "1", R40 = "x"), keys = "status")),
         "`keys` may not name a result column"),
    list(quote(tovrel_explain(1)), "`x` must be a character vector"),
    list(quote(tovrel_explain(c("a", "b"))), "`x` must be one assessment"),
    list(quote(tovrel_explain("a", form = "json")), "should be one of"),
    list(quote(tovrel_explain(data.frame(R40 = c("a", "b")), "items")), "`x` must be one assessment"))
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
  }
})

test_that("10 000 generated records group as the command groups them", {
  path <- generated_records()
  records <- readLines(path, warn = FALSE)
  expect_identical(length(records), 10000L)
  got <- tovrel_group(records, chunk = 999)
  expected <- lapply(cli_rows(path), cli_fields)
  expect_identical(length(expected), length(records))
  same <- mapply(identical, as_cli_fields(got), expected)
  expect_true(all(same), info = sprintf("first difference on line %d", which(!same)[1]))
  # The columns derived here agree with the grouper's own.
  grouped <- got$status == 0L
  expect_identical(got$tier[grouped], substr(got$cmg[grouped], 1, 1))
  expect_true(all(is.na(got$tier[!grouped])))
  expect_equal(got$motor_score, as.numeric(got$motor_score_text))
  # Enough variety to mean something: several statuses and grouper versions.
  expect_gt(length(unique(got$status)), 3)
  expect_gt(length(unique(got$grouper_version)), 5)
})

test_that("results work with base R and data.table code", {
  got <- tovrel_group(example_records())
  expect_identical(rownames(got), as.character(seq_len(8)))
  expect_identical(aggregate(age ~ grouper_version, data = got[got$status == 0, ], FUN = length)$age,
                   c(1L, 1L, 1L, 1L, 2L))
  expect_identical(merge(data.frame(status = c(0L, 1L, 9L)), got, by = "status")$cmg[7:8],
                   c("     ", "     "))
  skip_if_not_installed("data.table")
  dt <- data.table::as.data.table(got)
  expect_identical(dt[status == 0L, .N, by = tier][order(tier)]$N, c(1L, 2L, 1L, 2L))
  for (col in names(got)) expect_identical(dt[[col]], got[[col]], info = col)
})

test_that("a long vector can be interrupted between chunks", {
  # An elapsed-time limit is enforced where R checks for an interrupt: a call
  # that checks between chunks stops after its first chunk, one that does not
  # runs to its end. Each time is the least of three runs, against noise.
  records <- rep(example_records(), 50000)
  full <- min(replicate(3, system.time(tovrel_group(records, chunk = 1000))[["elapsed"]]))
  stop_once <- function() {
    start <- proc.time()[["elapsed"]]
    setTimeLimit(elapsed = 0.001)
    on.exit(setTimeLimit())
    err <- tryCatch(tovrel_group(records, chunk = 1000), error = function(e) e)
    list(after = proc.time()[["elapsed"]] - start, err = err)
  }
  stops <- replicate(3, stop_once(), simplify = FALSE)
  for (s in stops) {
    expect_s3_class(s$err, "error")
    expect_match(conditionMessage(s$err), "time limit")
  }
  expect_lt(min(vapply(stops, function(s) s$after, 0)), full / 2)
})

test_that("results work with dplyr code, and tibbles go in", {
  skip_if_not_installed("dplyr")
  skip_if_not_installed("tibble")
  got <- tovrel_group(example_records())
  by_tier <- dplyr::summarise(dplyr::group_by(dplyr::filter(got, status == 0L), tier),
                              n = dplyr::n(), motor = mean(motor_score))
  expect_identical(by_tier$tier, c("A", "B", "C", "D"))
  expect_identical(by_tier$n, c(1L, 2L, 1L, 2L))
  expect_equal(by_tier$motor, c(53.5, (34.8 + 66) / 2, 27.2, (33 + 49) / 2))
  flagged <- dplyr::mutate(got, warned = lengths(warnings) > 0)
  expect_identical(flagged$warned, lengths(got$warnings) > 0)
  items <- tibble::as_tibble(example_items())
  expect_identical(tovrel_group_items(items, keys = "id"),
                   tovrel_group_items(example_items(), keys = "id"))
})
