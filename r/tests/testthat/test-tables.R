test_that("the tier-table report lists each table with its rows", {
  tables <- tovrel_tables()
  expect_identical(class(tables), "data.frame")
  expect_identical(names(tables), c("table", "kind", "versions", "source", "rows",
                                    "published_rows", "complete", "fingerprint", "problem"))
  expect_gt(nrow(tables), 0)
  expect_false(anyDuplicated(tables$table) > 0)
  expect_true(is.list(tables$versions) && all(lengths(tables$versions) > 0))
  expect_true(is.character(tables$problem) && is.logical(tables$complete))
  # Every grouper version reported by grouping has a table.
  versions <- unique(tovrel_group(example_records())$grouper_version)
  expect_true(all(versions %in% unlist(tables$versions)))
  held <- !is.na(tables$published_rows)
  expect_identical(tables$complete[held], tables$rows[held] >= tables$published_rows[held])
})

test_that("the report is the command's", {
  tables <- tovrel_tables()
  out <- system2(tovrel_cli(), c("tables", "--format", "json"), stdout = TRUE, stderr = FALSE)
  expected <- jsonlite::parse_json(paste(out, collapse = "\n"))
  expect_identical(length(expected), nrow(tables))
  for (i in seq_along(expected)) {
    e <- expected[[i]]
    expect_identical(tables$table[i], e$table)
    expect_identical(tables$versions[[i]], as.character(unlist(e$versions)))
    expect_identical(tables$rows[i], as.numeric(e$rows))
    expect_identical(tables$complete[i], e$complete)
    expect_identical(tables$fingerprint[i], e$fingerprint)
  }
})
