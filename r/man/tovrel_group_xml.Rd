\name{tovrel_group_xml}
\alias{tovrel_group_xml}
\title{Group XML assessment documents}
\description{
Groups each XML assessment document (as text, or in the files named) and
returns one row per document, in input order.
}
\usage{
tovrel_group_xml(documents, files = FALSE)
}
\arguments{
  \item{documents}{a character vector of XML documents, or of file names
    when \code{files} is \code{TRUE}. \code{NA} gives a row of \code{NA}.}
  \item{files}{\code{TRUE} when \code{documents} holds file names.}
}
\value{
A \code{data.frame} with the columns of \code{\link{tovrel_group}} and
\item{message}{for a document that cannot be read (status 99: malformed,
  empty, over 1 MiB, a file that cannot be opened) the reason; \code{NA}
  otherwise.}
Elements of the assessment that are no item are ignored and reported as
\code{"unknown_item"} warnings.
}
\seealso{\code{\link{tovrel_group}}, \code{\link{tovrel_explain}}}
\examples{
dir <- system.file("extdata", "xml", package = "tovrel")
files <- list.files(dir, pattern = "[.]xml$", full.names = TRUE)
tovrel_group_xml(files, files = TRUE)[, c("status", "cmg", "grouper_version")]
text <- paste(readLines(files[1]), collapse = "\n")
tovrel_group_xml(c(text, "<ASSESSMENT>"))[, c("status", "cmg", "message")]
}
