\name{tovrel_group}
\alias{tovrel_group}
\title{Group fixed-width assessment records}
\description{
Groups each fixed-width IRF-PAI record of a character vector and returns one
row per record, in input order, with what the grouper reports.
}
\usage{
tovrel_group(records, chunk = 8192L)
}
\arguments{
  \item{records}{a character vector of fixed-width records (2785 characters;
    a shorter record reads as blank after its end, a longer one is grouped on
    its first 2785 characters). Its bytes are given to the grouper as they
    are. \code{NA} gives a row of \code{NA}.}
  \item{chunk}{how many records go to the library in one call; R checks
    for an interrupt (Ctrl+C) between calls. The result does not depend on it.}
}
\value{
A \code{data.frame} with one row per record and the columns
\item{status}{integer: 0 grouped; 1, 2, 3, 5, 6, 7 or 9 the check the record
  failed (system code, transaction type, discharge date, birth date, order of
  dates, age, impairment group).}
\item{cmg}{the tier letter and four-digit CMG, e.g. \code{"B0105"}, as the
  grouper writes it (five blanks after a failed check).}
\item{tier}{the comorbidity tier letter (the CMG's first letter) of a grouped
  record, \code{NA} otherwise.}
\item{motor_score}{the motor score as a number.}
\item{motor_score_text}{the motor score as the grouper writes it, e.g.
  \code{"34.8"}, \code{" 0.0"}.}
\item{cog_score, age}{integers: the cognitive score and the age at admission.}
\item{grouper_version}{the grouper version chosen by the discharge date,
  e.g. \code{"2.60"}.}
\item{program_version}{the library's grouper version, \code{"4.00"}.}
\item{tier_certain}{logical: \code{TRUE} when the tier is certain,
  \code{FALSE} when it may be D once the published comorbidity tier list is
  loaded (an "A" with a code that no table of the version holds), \code{NA}
  when the record got no tier.}
\item{warnings}{a list column: for each record a character vector of warning
  codes (\code{"short_record"}, \code{"long_record"},
  \code{"tier_uncertain"}, \ldots), empty when there is none.}
\item{warning_texts}{a list column: the short text of each warning, in the
  same order.}
}
\details{
Records go through the library's batch call a chunk at a time, so a million
records take one pass without a call per record. Each record is grouped
exactly as the \code{tovrel group} command groups a line.
}
\seealso{\code{\link{tovrel_group_xml}}, \code{\link{tovrel_group_items}},
  \code{\link{tovrel_explain}}}
\examples{
records <- readLines(system.file("extdata", "records.txt", package = "tovrel"))
result <- tovrel_group(records)
result[, c("status", "cmg", "tier", "motor_score", "cog_score", "age")]
table(result$tier, useNA = "ifany")
# NA in, NA out
tovrel_group(c(records[1], NA))$cmg
}
