\name{tovrel_group_items}
\alias{tovrel_group_items}
\title{Group assessments given as items in data frame columns}
\description{
Groups each row of a data frame whose columns are named after the
assessment's items (\code{R40}, \code{R21A}, \code{GG0130A1}, \ldots), with
key columns such as a claim number carried into the result.
}
\usage{
tovrel_group_items(df, keys = character())
}
\arguments{
  \item{df}{a data frame (a \code{data.table} or tibble too) with one
    assessment per row. Every column that is not a key is an item: its name
    matches an item name without regard to case, its values are character
    (factors are taken as their labels), an \code{NA} or blank value leaves
    the item out. Numeric item columns are refused, as a rating read as a
    number has lost its leading zero: read files with
    \code{colClasses = "character"}.}
  \item{keys}{names of columns copied into the result before the result
    columns, of any type; they are not items.}
}
\value{
A \code{data.frame} with the key columns, then the columns of
\code{\link{tovrel_group_xml}}, one row per row of \code{df} in the same
order. A column that is no item gives an \code{"unknown_item"} warning on
every row that has a value in it; the result itself does not change. A row
whose every item value is \code{NA} gives a row of \code{NA}; a data frame
with no item column at all gives status 1 on every row, as an assessment
with no items does in every front end.
}
\details{
The items of a row are read by the library's items rule, as the command
and every other front end read them: each value written whole at its
item's position, in column order (a value wider than its item runs on into
the next one); of two columns of one item only the later is written, with a
\code{"duplicate_item"} warning; an impairment group typed without its two
leading blanks (\code{"01.2"}) is read after them, and a comorbidity code as
claims data hold it (\code{"J3801"}, \code{"4019"}) is read as the tier
tables of the version write it (\code{"J38.01^^"}, \code{"401.9"}).
}
\seealso{\code{\link{tovrel_group}}}
\examples{
items <- read.csv(system.file("extdata", "items.csv", package = "tovrel"),
                  colClasses = "character")
result <- tovrel_group_items(items, keys = "id")
result[, c("id", "status", "cmg", "tier", "motor_score")]
}
