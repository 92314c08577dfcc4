\name{dbf}
\alias{dbf}
\title{Keep the genes that sit in dense co-expressed neighbourhoods}
\description{
  Finds every gene's \code{k} nearest neighbours under a distance measure,
  estimates by resampling how near a \code{k}-th neighbour would be by
  chance, cuts at a false discovery rate and returns the selected genes with
  the neighbour graph among them.
}
\usage{
dbf(x, method = "pearson", k = 10, nSimulations = 5, nRandom = 1,
    fdr = 5, seed = 1, graphFile = tempfile(fileext = ".txt"),
    verbose = FALSE, threads = 1)
}
\arguments{
  \item{x}{the expression values with genes as rows and samples as
    columns: a numeric matrix, a data frame of numeric columns, or an
    object with an \code{exprs()} method (such as a Bioconductor
    \code{ExpressionSet}), whose expression matrix is used. Row names are
    the gene names; when there are none, the genes are named
    \code{gene1}, \code{gene2}, \dots with a message. Names must be
    non-empty and contain no spaces. Missing and infinite values are not
    allowed.}
  \item{method}{the distance measure: \code{"pearson"} (one minus
    Pearson's correlation), \code{"spearman"} (one minus Spearman's rank
    correlation), \code{"euclidean"}, \code{"spm"} (the mean of the
    Spearman and Pearson distances) or \code{"spgm"} (their geometric
    mean).}
  \item{k}{the number of neighbours kept per gene, from 1 to the number
    of genes minus 1.}
  \item{nSimulations}{the number of simulations of the distribution of
    the \code{k}-th neighbour distance by chance, 0 or more.}
  \item{nRandom}{the size of the pool of sampled pair distances that the
    simulations draw from, in units of 131072 distances, from 1 to
    16383.}
  \item{fdr}{the limit of the false discovery rate, in percent, a whole
    number from 0 to 100.}
  \item{seed}{the seed of the random generator, a whole number from 0;
    0 takes the seed from the clock (shown when \code{verbose} is on).
    The same seed with the same arguments gives the same result.}
  \item{graphFile}{the path of the text file that receives the
    neighbour graph, one edge \code{"from to weight"} per line. Its
    directory must exist; an existing file is overwritten.}
  \item{verbose}{\code{FALSE} or 0 for silence; \code{TRUE} or 1 for
    phase and progress messages; 2 adds timing lines. The messages go to
    the standard error stream of the process, which a terminal shows but
    some graphical front ends do not.}
  \item{threads}{the number of worker threads, 1 to 1024. The results are
    the same for every number of threads.}
}
\details{
  The samples need not be standardised; the correlation-based measures
  centre each gene on its mean. \code{"euclidean"} works on the values as
  given and needs one sample or more, the other measures two or more.

  A gene is selected when its \code{k}-th neighbour distance lies below
  the cut-off. The graph file has, for every selected gene in row order,
  a line from the gene to itself with weight 1 and then a line to each of
  its \code{k} nearest neighbours that is selected too, nearest first. The
  weight is one minus the distance for the correlation-based measures and
  the distance scaled by the range of the pair distances for
  \code{"euclidean"}.
}
\value{
  A list of class \code{"varnolith_result"} with the elements
  \item{selected}{the names of the selected genes, in row order.}
  \item{graph}{the graph file as a data frame with the columns
    \code{from}, \code{to} (character) and \code{weight} (numeric); no
    rows when no gene is selected.}
  \item{graphFile}{the path of the graph file.}
  \item{arguments}{a list of the arguments used: \code{method},
    \code{k}, \code{nSimulations}, \code{nRandom}, \code{fdr},
    \code{seed}, \code{verbose}, \code{threads}, and the dimensions \code{nGenes} and
    \code{nSamples} of the matrix.}
}
\seealso{\code{\link{print.varnolith_result}}}
\examples{
## 300 genes in 12 samples; genes 1 to 30 form three groups of 10 that
## follow a shared profile, the others are noise.
set.seed(1)
nSamples <- 12
m <- matrix(rnorm(300 * nSamples, sd = 2), 300, nSamples,
            dimnames = list(paste0("g", 1:300), paste0("s", 1:nSamples)))
for (group in 1:3) {
  rows <- (group - 1) * 10 + 1:10
  profile <- rnorm(nSamples, sd = 2)
  m[rows, ] <- rep(profile, each = 10) +
    matrix(rnorm(10 * nSamples, sd = 0.3), 10, nSamples)
}

res <- dbf(m, k = 5)
res
head(res$graph)

## Which planted genes were kept
table(planted = seq_len(nrow(m)) <= 30,
      selected = rownames(m) \%in\% res$selected)
}
\keyword{cluster}
