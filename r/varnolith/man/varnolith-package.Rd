\name{varnolith-package}
\alias{varnolith-package}
\alias{varnolith}
\docType{package}
\title{Density-based filtering of genes}
\description{
  Keeps the genes of an expression matrix whose neighbourhoods are denser
  than chance would make them. The one function is \code{\link{dbf}}, whose result has
  \code{print}, \code{summary} and \code{plot} methods
  (\code{\link{plot.varnolith_result}}); it
  calls the Varnolith library, which the package compiles from its
  sources.
}
\seealso{\code{\link{dbf}}}
\keyword{package}
