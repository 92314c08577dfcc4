\name{dbf}
\alias{dbf}
\title{Keep the genes that sit in dense co-expressed neighbourhoods}
\description{
  Finds every gene's \code{k} nearest neighbours under a distance measure,
  estimates how near a \code{k}-th neighbour would be by chance, cuts at a
  false discovery rate and returns the selected genes with everything the
  run computed: the \code{k}-th distances, the null distances, the FDR
  curve, the cut-off and the neighbour graph among the selected genes.
}
\usage{
dbf(x, method = "pearson", k = 10, fdr = 5, seed = 1,
    null = c("order-statistics", "classic"), nSimulations = NULL,
    pool = NULL, replicates = 0, minFrequency = 0, extraShift = 0,
    graphFile = NULL, threads = getOption("varnolith.threads"),
    verbose = FALSE, assay = 1L, annotate = FALSE, log2 = FALSE,
    outlierShare = NULL, transpose = FALSE, sep = NULL,
    decimalComma = FALSE, thousands = NULL, layer = NULL)
}
\arguments{
  \item{x}{the expression values with genes as rows and samples as
    columns: the path of a table file, read by the library's reader as
    the command-line tool reads it (a text table, plain or gzip, with the
    gene names first and a header of samples; a GCT file; a 10x Matrix
    Market folder; an AnnData \code{.h5ad} file where the package was
    built with HDF5), a numeric matrix, a data frame of numeric columns, an
    \code{ExpressionSet} of Biobase (or any object with an
    \code{exprs()} method), or a \code{SummarizedExperiment}, whose
    assay \code{assay} is used. Row names are the gene names; when there
    are none, the genes are named \code{gene1}, \code{gene2}, \dots with
    a message. Names must be non-empty and hold no ASCII white space
    (space, tab, line break), which the graph file separates its fields
    and lines by; any other character, a non-breaking space among them,
    is allowed. Repeated names give a warning, since the graph joins
    genes by name.
    \code{NA} and \code{NaN} are missing values: a gene with one has no
    defined distance and is never selected, and a message counts such
    genes. Raw counts should be log-transformed first (see \code{log2});
    a table that looks like raw counts (whole numbers from 0 with a
    maximum of 1000 or more) gives a warning.}
  \item{method}{the distance measure: \code{"pearson"} (one minus
    Pearson's correlation), \code{"spearman"} (one minus Spearman's rank
    correlation), \code{"euclidean"}, \code{"spm"} (the mean of the
    Spearman and Pearson distances), \code{"spgm"} (their geometric
    mean) or \code{"bicor"} (one minus the biweight midcorrelation: each
    gene centred on its median and its values weighed down by their
    distance from it, so that a gene's outlying samples do not make its
    neighbours).}
  \item{k}{the number of neighbours kept per gene, from 1 to the number
    of genes minus 1.}
  \item{fdr}{the limit of the estimated false discovery rate, in
    \emph{percent}, from 0 to 100: \code{fdr = 5} is 5 \%. A value
    below 1 gives a message asking whether a proportion was meant.}
  \item{seed}{the seed of the random generator, a whole number from 0
    to 2147483647; 0 takes the seed from the clock, once for the halves
    and the whole table, and the seed used is in the result.
    The same seed with the same arguments gives the same result.}
  \item{null}{the null distribution of the \code{k}-th neighbour
    distance: the \code{k}-th smallest distance of a pseudo-gene whose
    distances to the other genes are drawn from the pair distances of the
    data. \code{"order-statistics"} (the default, as in the command-line
    tool) draws that \code{k}-th smallest value directly from its exact
    law, over every pair distance by default, so that the selection hardly
    moves with the seed. \code{"classic"} draws each distance of each
    pseudo-gene from a pool of sampled pair distances, exactly as
    \code{.C("DBF")} does; with its defaults it reproduces
    \code{.C("DBF")}, whose selection changes noticeably from seed to
    seed.}
  \item{nSimulations}{the number of simulated pseudo-gene sets, 0 or
    more; \code{NULL} takes the default of the null (200 for
    \code{"order-statistics"}, 5 for \code{"classic"}).}
  \item{pool}{the pair distances the null draws from: \code{"all"} for
    every pair (the order-statistic null only), or a pool of sampled pair
    distances in units of 131072 distances, from 1 to 16383;
    \code{NULL} takes the default of the null (\code{"all"} for
    \code{"order-statistics"}, 1 for \code{"classic"}).}
  \item{replicates}{0, or the number of random halves of the samples
    (half of them each, drawn without replacement from the seed), up to
    10000, on which the selection is run again, to measure how stable
    each gene's selection is. The selection itself stays that of the
    whole table.}
  \item{minFrequency}{with \code{replicates}, a share from 0 to 1: the
    selection (\code{selected}, \code{isSelected}, \code{graph} and
    the graph file) keeps only the core genes chosen in at least that
    share of the halves.}
  \item{extraShift}{from 0 to \code{k} minus 1: a gene that is not
    selected is an \emph{extra} gene when its neighbour \code{k -
    extraShift} is nearer than the cut-off. With 0 there is none.}
  \item{graphFile}{\code{NULL} (the default) to keep the graph in memory
    only, or the path of a text file that receives it, one edge
    \code{"from to weight"} per line, written by the library as the
    command-line tool writes it. Its directory must exist. An existing
    file is removed when the run starts, so that a run that fails or is
    interrupted leaves none.}
  \item{threads}{the number of worker threads, 1 to 1024. \code{NULL}
    (the default, unless the option \code{varnolith.threads} is set)
    uses every core, at most 1024. The results are the same for every
    number of threads.}
  \item{verbose}{\code{FALSE} or 0 for silence; \code{TRUE} or 1 for
    phase lines and a progress bar of the long phases; 2 adds timing
    lines. Everything is shown as R messages, so that
    \code{suppressMessages()} and \code{sink(type = "message")} apply.}
  \item{assay}{for a \code{SummarizedExperiment}, the name or number of
    the assay to use.}
  \item{log2}{\code{TRUE} reads every value \code{v} as
    \code{log2(v + 1)}, the usual transform of raw counts, computed by the
    library as the command-line tool's \code{--log2} computes it (with the
    C library's \code{log2}). Values at or below -1 give a warning.}
  \item{transpose}{\code{TRUE}: the rows of \code{x} (a path, a
    matrix or a data frame) are samples and its columns genes, as cells x
    genes tables are often written.}
  \item{sep, decimalComma, thousands, layer}{for a path: the field
    separator (\code{"tab"}, \code{"comma"} or \code{"semicolon"};
    \code{NULL} finds it from the header), numbers written with a decimal
    comma, digits grouped in threes by \code{"comma"} or \code{"point"},
    and the layer of an \code{.h5ad} file to read instead of its
    \code{X}.}
  \item{outlierShare}{with \code{method = "bicor"}: the share (0 to 1)
    of the samples on each side of a gene's median that may weigh
    nothing; where more would, that side's weights are widened until
    only this share does, so that a subgroup of samples is not taken for
    outliers. \code{NULL} takes the library's 0.05.}
  \item{annotate}{for a \code{SummarizedExperiment}: \code{TRUE} returns
    the object itself with the columns \code{varnolith_selected},
    \code{varnolith_kthDistance}, \code{varnolith_qValue},
    \code{varnolith_extremeSample}, \code{varnolith_kthWithoutExtreme}
    and \code{varnolith_restsOnOneSample} added to its
    \code{rowData} and the rest of the result stored as
    \code{metadata(x)$varnolith}.}
}
\details{
  The samples need not be standardised; the correlation-based measures
  centre each gene on its mean. \code{"euclidean"} works on the values as
  given and needs one sample or more, the other measures two or more.
  Two genes are enough for the order-statistic null; the classic null
  samples its pool from the pairs of more genes, and its run stops with an
  error on two.

  R checks the types of the arguments (a whole number, one string, a
  flag). Their values, their defaults and the rules between them are the
  library's, the same as the command-line tool's; its messages name the
  arguments as \code{dbf()} does, for example
  \code{'fdr' is 101; it must be from 0 to 100 (a percentage).}

  A gene is selected (a \emph{core} gene) when its \code{k}-th neighbour
  distance lies below the cut-off. The cut-off comes from a scan up the
  sorted \code{k}-th distances: at each position the FDR is estimated as
  the share of null distances among the same number of smallest ones that
  lie at or below the observed distance, averaged over the simulations,
  and the scan stops at the first position where that estimate exceeds
  \code{fdr}.

  A gene's q-value (\code{qValue}) is the smallest \code{fdr} at which it
  would be selected: the largest estimate of the curve up to the last
  position of its group of tied \code{k}-th distances. At any \code{fdr}
  below the largest estimate of the curve the core genes are exactly those
  whose q-value is at most \code{fdr}; at or above it the scan never stops
  and nothing is selected. A gene that no limit selects (those of the
  largest \code{k}-th distance, every gene without simulations) has the
  q-value \code{Inf}.

  The graph has, for every selected gene in row order, an edge from the
  gene to itself with weight 1 and then an edge to each of its \code{k}
  nearest neighbours that is selected too, nearest first. The weight is
  one minus the distance for the correlation-based measures and the
  distance scaled by the range of the pair distances for
  \code{"euclidean"}, where it grows with the distance.

  A run can be interrupted (Ctrl-C, or the stop button of a graphical
  front end); it stops within about a second and leaves no file.
}
\value{
  A list of class \code{"varnolith_result"} (with \code{annotate = TRUE},
  the annotated \code{SummarizedExperiment}) with the elements
  \item{selected}{the names of the selected genes, in row order (with
    \code{minFrequency}, those of the core genes that are frequent
    enough).}
  \item{isSelected}{a logical vector named by gene, in row order:
    whether the gene is selected.}
  \item{kthDistance}{a numeric vector named by gene: the distance to its
    \code{k}-th nearest neighbour; \code{Inf} when it is undefined
    (missing values).}
  \item{observedKth}{\code{kthDistance} sorted ascending: the curve the
    scan walks up.}
  \item{nullKth}{a matrix with one row per simulation and one column per
    gene: row \code{s} holds the \code{k}-th distances of the pseudo-genes
    of simulation \code{s}, ascending, so that column \code{g} lines up
    with \code{observedKth[g]}.}
  \item{qValue}{a numeric vector named by gene, in row order: the
    q-value in percent, the smallest \code{fdr} that selects the gene
    (\code{Inf} when none does; see Details). With replicates, those of
    the whole table's run.}
  \item{extremeSample, kthWithoutExtreme, restsOnOneSample}{vectors named
    by gene, \code{NA} for the genes not selected: each selected gene's
    most extreme sample (the one that weighs most in its prepared row; by
    name where \code{x} has column names, else by column), its
    \code{k}-th distance with that sample left out of every gene
    (euclidean: scaled by \code{sqrt(m / (m - 1))}), and whether that
    distance is no longer below the cut-off: its neighbourhood rests on
    one sample. When more than a third of the selected genes do,
    \code{dbf()} warns and names the measures less swayed by single
    samples.}
  \item{fdrCurve}{the estimated FDR, in percent, at every position of
    \code{observedKth}, also past the cut-off.}
  \item{cutOff}{the cut-off on the \code{k}-th distance.}
  \item{fdrAtCutOff}{the estimated FDR at the cut-off, in percent: the
    largest q-value of the core genes, at most \code{fdr}; 0 when no gene
    is selected.}
  \item{nConserved}{the position where the scan stopped: the number of
    genes whose estimated FDR stayed within the limit.}
  \item{core}{the names of the core genes, which are the selected genes.}
  \item{extra}{the names of the extra genes (see \code{extraShift}), in
    row order.}
  \item{graph}{the graph as a data frame with the columns \code{from},
    \code{to} (character) and \code{weight} (numeric); no rows when no
    gene is selected.}
  \item{seed}{the seed used, also when \code{seed = 0} drew it from the
    clock.}
  \item{nullPairs}{the number of defined pair distances the null rests
    on.}
  \item{frequencies}{only with \code{replicates}: a numeric vector named
    by gene, the share of the halves that selected the gene.}
  \item{replicateCounts}{only with \code{replicates}: the number of
    genes each half selected.}
  \item{arguments}{a list of the arguments used: \code{method},
    \code{k}, \code{fdr}, \code{seed} (as given), \code{null},
    \code{nSimulations}, \code{pool} and \code{threads} (as the run
    used them, the defaults filled in), \code{replicates},
    \code{minFrequency}, \code{extraShift}, \code{verbose},
    \code{log2}, \code{graphFile}, and the dimensions \code{nGenes} and
    \code{nSamples} of the matrix.}
}
\seealso{\code{\link{plot.varnolith_result}} for the diagnostic figure
  and \code{\link{summary.varnolith_result}}; \code{vignette("varnolith")}
  walks a real data set from filtering to modules.}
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

res <- dbf(m, k = 5, threads = 2)
res
head(res$graph)

## Which planted genes were kept
table(planted = seq_len(nrow(m)) <= 30,
      selected = res$isSelected)

## What .C("DBF") selects, and how stable the selection is over halves
classic <- dbf(m, k = 5, null = "classic", threads = 2)
stable <- dbf(m, k = 5, replicates = 10, threads = 2)
summary(stable$frequencies[stable$selected])
}
\keyword{cluster}
