# Times tovrel_group on generated records against the `tovrel group` command
# on the same records (CSV to a file), best of a few runs each.
# usage: Rscript r/bench.R TOVREL_COMMAND [RECORDS] [RUNS]   (from the source tree;
#        the package installed, e.g. TOVREL_BUILD=build/release R CMD INSTALL r)
args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 1L) stop("usage: Rscript r/bench.R TOVREL_COMMAND [RECORDS] [RUNS]")
cli <- normalizePath(args[[1L]], mustWork = TRUE)
count <- if (length(args) >= 2L) as.integer(args[[2L]]) else 200000L
runs <- if (length(args) >= 3L) as.integer(args[[3L]]) else 5L
suppressPackageStartupMessages(library(tovrel))

file <- tempfile(fileext = ".txt")
out <- tempfile(fileext = ".csv")
on.exit(unlink(c(file, out)))
status <- system2("python3", c("postgresql/test/make_records.py", count, 20261213), stdout = file)
if (status != 0L) stop("make_records.py failed")

best <- function(f) min(replicate(runs, system.time(f())[["elapsed"]]))
read_s <- best(function() readLines(file))
records <- readLines(file)
group_s <- best(function() tovrel_group(records))
cli_s <- function(jobs) {
  best(function() system2(cli, c("group", "--quiet", "--jobs", jobs, file), stdout = out, stderr = FALSE))
}
cli1 <- cli_s(1L)
cli_all <- cli_s(parallel::detectCores())

cat(sprintf("%d records (%.0f MB), best of %d runs\n", length(records),
            file.size(file) / 1e6, runs))
cat(sprintf("  %-44s %8.3f s  %9.0f records/s\n",
            c("readLines(file)", "tovrel_group(records)",
              "tovrel group --jobs 1 FILE > out.csv",
              sprintf("tovrel group --jobs %d FILE > out.csv", parallel::detectCores())),
            c(read_s, group_s, cli1, cli_all), length(records) / c(read_s, group_s, cli1, cli_all)),
    sep = "")
cat(sprintf("  tovrel_group / tovrel group --jobs 1: %.2f\n", group_s / cli1))
cat(sprintf("  (readLines + tovrel_group) / tovrel group --jobs 1: %.2f\n", (read_s + group_s) / cli1))
