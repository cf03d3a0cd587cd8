test_that("the tier-table report lists each table with its rows", {
  tables <- tryCatch(tovrel_tables(), error = function(e) {
    if (grepl("no tier-table report", conditionMessage(e))) {
      skip("this libtovrel has no TOVREL_TABLES_JSON yet")
    }
    stop(e)
  })
  expect_identical(class(tables), "data.frame")
  expect_true(all(c("table", "kind", "versions", "rows", "published_rows", "complete",
                    "fingerprint", "problem") %in% names(tables)))
  expect_gt(nrow(tables), 0)
  expect_true(is.logical(tables$complete))
  expect_true(all(tables$rows >= 0))
  expect_false(anyDuplicated(tables$table) > 0)
})
