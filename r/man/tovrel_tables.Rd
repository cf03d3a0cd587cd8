\name{tovrel_tables}
\alias{tovrel_tables}
\title{The comorbidity tier tables}
\description{
Reports each comorbidity tier table the grouper uses, with the rows it holds
against the rows of the published table, as \code{tovrel tables} does. Where
a single-code table is incomplete, a code missing from it gives tier
\code{"A"} where the published list would give another; such results have
\code{tier_certain} \code{FALSE}.
}
\usage{
tovrel_tables()
}
\value{
A \code{data.frame}, one row per table, with the columns \code{table},
\code{kind}, \code{versions}, \code{source}, \code{rows},
\code{published_rows}, \code{complete}, \code{fingerprint} and
\code{problem}.
}
\seealso{\code{\link{tovrel_group}}}
\examples{
tables <- try(tovrel_tables())
if (!inherits(tables, "try-error")) tables[!tables$complete, c("table", "rows", "published_rows")]
}
