# The text form of an explanation is the library's own, as `tovrel explain`
# writes it: tovrel_explain() keeps it on the object, so it cannot differ
# from the command's.

format.tovrel_explain <- function(x, ...) {
  text <- attr(x, "text", exact = TRUE)
  if (!is.character(text) || length(text) != 1L || is.na(text)) {
    stop("this explanation holds no text: make it with tovrel_explain()", call. = FALSE)
  }
  strsplit(text, "\n", fixed = TRUE)[[1L]]
}

print.tovrel_explain <- function(x, ...) {
  cat(format(x, ...), sep = "\n")
  invisible(x)
}
