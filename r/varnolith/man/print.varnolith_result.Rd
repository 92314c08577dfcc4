\name{print.varnolith_result}
\alias{print.varnolith_result}
\title{Summary of a density filter result}
\description{
  Prints the method and main arguments, the number of genes given and
  selected, the number of edges in the neighbour graph and the first
  selected names.
}
\usage{
\method{print}{varnolith_result}(x, ...)
}
\arguments{
  \item{x}{a result of \code{\link{dbf}}.}
  \item{...}{ignored.}
}
\value{\code{x}, invisibly.}
\examples{
set.seed(2)
m <- matrix(rnorm(100 * 8, sd = 2), 100, 8,
            dimnames = list(paste0("g", 1:100), NULL))
m[1:8, ] <- rep(rnorm(8, sd = 2), each = 8) + rnorm(64, sd = 0.3)
print(dbf(m, k = 3))
}
