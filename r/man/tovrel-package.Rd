\name{tovrel-package}
\alias{tovrel-package}
\docType{package}
\title{Inpatient Rehabilitation Case-Mix Grouping}
\description{
Assigns the case-mix group (CMG) and comorbidity tier of inpatient
rehabilitation facility assessments (IRF-PAI) through the \code{libtovrel} C
library: fixed-width records with \code{\link{tovrel_group}}, XML documents
with \code{\link{tovrel_group_xml}}, items in data frame columns with
\code{\link{tovrel_group_items}}. \code{\link{tovrel_explain}} shows how one
result was reached and \code{\link{tovrel_tables}} reports the comorbidity
tier tables. Every function takes and returns plain data frames, so base R,
\pkg{data.table} and \pkg{dplyr} code work on the results.
}
\details{
The bundled example assessments are in \code{system.file("extdata",
package = "tovrel")}: \file{records.txt} (fixed-width records, one a line),
\file{items.csv} (the same cut into items, with an \code{id}) and
\file{xml/} (one XML document per grouper form beside its record).
}
\keyword{package}
