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
A \code{data.frame}, one row per table, with the columns
\item{table, kind}{the table's name and kind (single code, code pair, \ldots).}
\item{versions}{a list column: the grouper versions that read the table.}
\item{source}{where the rows came from (compiled in, or a data file).}
\item{rows, published_rows}{the rows held and the rows of the published table.}
\item{complete}{\code{TRUE} when every published row is held.}
\item{fingerprint}{the SHA-256 of the rows held.}
\item{problem}{why a data file was refused, else \code{NA}.}
}
\seealso{\code{\link{tovrel_group}}}
\examples{
tables <- tovrel_tables()
tables[!tables$complete, c("table", "rows", "published_rows")]
}
