\name{varnolith_result}
\alias{varnolith_result}
\alias{print.varnolith_result}
\alias{summary.varnolith_result}
\alias{print.summary.varnolith_result}
\alias{plot.varnolith_result}
\title{Print, summarise and plot a density filter result}
\description{
  \code{print} shows the main arguments, the number of genes given and
  selected, the cut-off with the estimated FDR there, the number of edges
  and the first selected names.
  \code{summary} adds the spread of the
  \code{k}-th distances of all and of the selected genes, the number of
  pair distances the null rests on and its median, and, with replicates,
  the spread of the halves' selected counts. \code{plot} draws the diagnostic figure of the
  command-line tool.
}
\usage{
\method{print}{varnolith_result}(x, ...)
\method{summary}{varnolith_result}(object, ...)
\method{print}{summary.varnolith_result}(x, ...)
\method{plot}{varnolith_result}(x, main = NULL, ...)
}
\arguments{
  \item{x, object}{a result of \code{\link{dbf}} (or, for the print
    method of the summary, a result of \code{summary}).}
  \item{main}{the title of the figure; \code{NULL} gives one with the
    counts and arguments.}
  \item{...}{for \code{plot}, graphical parameters passed to the first
    \code{plot} call; ignored otherwise.}
}
\details{
  The figure shows the observed \code{k}-th neighbour distances
  (\code{observedKth}, blue) against the rank of the gene on a log axis,
  with the null distances of each simulation (grey; beyond ten
  simulations, their median and 5--95 \% band), the cut-off (green,
  dashed; the dotted vertical line is the rank where the scan stopped),
  and the estimated FDR (red) on the right axis with its limit (red,
  dashed). The genes left of the cut-off are the selected ones; the
  farther the observed curve lies below the null, the denser their
  neighbourhoods are compared with chance.
}
\value{
  \code{print} and \code{plot} return \code{x} invisibly. \code{summary}
  returns a list of class \code{"summary.varnolith_result"} with the
  elements \code{arguments}, \code{seed}, \code{nGenes},
  \code{nSelected}, \code{nExtra}, \code{nMissing} (genes without a
  defined \code{k}-th distance), \code{nEdges}, \code{cutOff},
  \code{fdrAtCutOff} (the estimated FDR at the cut-off: the largest
  q-value of the core genes, 0 when none is selected),
  \code{kthSelected} and \code{kthAll} (quantiles of the \code{k}-th
  distances), \code{nullPairs}, \code{frequencies} and
  \code{replicateCounts} (\code{NULL} without replicates) and
  \code{nullMedian}.
}
\seealso{\code{\link{dbf}}}
\examples{
set.seed(2)
m <- matrix(rnorm(200 * 8, sd = 2), 200, 8,
            dimnames = list(paste0("g", 1:200), NULL))
m[1:8, ] <- rep(rnorm(8, sd = 2), each = 8) + rnorm(64, sd = 0.3)
res <- dbf(m, k = 3, threads = 2)
print(res)
summary(res)
plot(res)
}
