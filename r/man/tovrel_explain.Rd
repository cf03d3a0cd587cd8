\name{tovrel_explain}
\alias{tovrel_explain}
\alias{print.tovrel_explain}
\alias{format.tovrel_explain}
\title{Explain how one assessment is grouped}
\description{
Returns how the grouper reached its result for one assessment: the grouper
version and the date that chose it, each check with the value it tested,
every functional item as read and counted, the totals, the partition row and
the comorbidity tier step, as recorded by the grouper's own run.
}
\usage{
tovrel_explain(x, form = c("record", "xml", "xml_file", "items"))
\method{format}{tovrel_explain}(x, ...)
\method{print}{tovrel_explain}(x, ...)
}
\arguments{
  \item{x}{one assessment: a fixed-width record (\code{form = "record"}),
    an XML document (\code{"xml"}), the name of an XML file
    (\code{"xml_file"}), or items (\code{"items"}) as a one-row data frame,
    a named character vector or a named list. For \code{tovrel_explain},
    \code{NA}, or items with no value that is not \code{NA}, gives
    \code{NULL}.}
  \item{form}{the form of \code{x}.}
  \item{...}{not used.}
}
\value{
\code{tovrel_explain} returns a nested list of class \code{"tovrel_explain"}
with the elements \code{result} (the row \code{tovrel_group} reports, as a
list), \code{steps} (one list per decision, in order, each with a
\code{step} name), \code{cmg_row} (the partition row: \code{table},
\code{row}, \code{ric}, \code{cmg} and its bounds; \code{NULL} when the
assessment failed a check) and \code{tier} (\code{letter}, \code{stage},
\code{code}, \code{row}; \code{NULL} when it failed a check). Bytes from the
input appear in an escaped form: printable ASCII as it is, a backslash as
\code{\\\\}, a double quote as \code{\\x22}, any other byte as \code{\\x}
and two hex digits.

The text of the explanation, as the library writes it, is kept as the
attribute \code{"text"}. \code{format} gives it as lines: exactly what the
command \code{tovrel explain} writes for the same assessment, without the
file name and line number that begin the command's first line. \code{print}
shows those lines.
}
\seealso{\code{\link{tovrel_group}}}
\examples{
records <- readLines(system.file("extdata", "records.txt", package = "tovrel"))
e <- tovrel_explain(records[1])
e
e$tier$code
tovrel_explain(records[7])
}
