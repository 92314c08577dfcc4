## Shared by the .C tests: the library loaded as R loads any shared object,
## the argument list with R's own types, a child R process for what only the
## process's standard error stream shows, and R's own distances to compare
## the library's neighbours with.

lib_path <- Sys.getenv("VARNOLITH_LIB")
if (!nzchar(lib_path) || !file.exists(lib_path))
    stop("set VARNOLITH_LIB to the built Varnolith shared library")
lib_path <- normalizePath(lib_path)
if (!is.loaded("DBF", PACKAGE = "Varnolith")) dyn.load(lib_path)

dotc_dir <- normalizePath(Sys.getenv("VARNOLITH_DOTC_DIR", "."))
rscript <- file.path(R.home("bin"), "Rscript")
methods_all <- c("pearson", "spearman", "euclidean", "spm", "spgm")

## planted_matrix(): the package tests' own planted table, so that both test
## sets draw the same kind of data from one definition.
source(file.path(dotc_dir, "..", "varnolith", "tests", "testthat", "helper-planted.R"))

## The arguments of DBF in order, as R's own types. Untouched slots of
## selectedNames are recognisable by their sentinel text.
dbf_args <- function(m, method = "pearson", k = 5, nSimulations = 3, verbose = 0,
                     nRandom = 1, fdr = 5, seed = 1, graphFile = tempfile(fileext = ".txt"),
                     nGenes = nrow(m), nSamples = ncol(m), geneNames = rownames(m),
                     slots = sentinels(nrow(m))) {
    storage.mode(m) <- "double"
    list(matrix = m, nGenes = as.integer(nGenes), nSamples = as.integer(nSamples),
         geneNames = as.character(geneNames), method = as.character(method),
         k = as.integer(k), nSimulations = as.integer(nSimulations),
         verbose = as.integer(verbose), nRandom = as.integer(nRandom), fdr = as.integer(fdr),
         selectedNames = as.character(slots), graphFile = as.character(graphFile),
         seed = as.integer(seed))
}

sentinels <- function(n) sprintf("<slot %d>", seq_len(n))

call_dbf <- function(args) do.call(.C, c(list("DBF"), args, list(PACKAGE = "Varnolith")))

## The filled front of selectedNames: every slot before the first sentinel.
filled_slots <- function(slots) {
    untouched <- startsWith(slots, "<slot ")
    n <- if (any(untouched)) which(untouched)[1L] - 1L else length(slots)
    slots[seq_len(n)]
}

## Runs DBF in a child R process; returns its exit status, the lines of its
## standard error stream (split at newlines and carriage returns) and what
## .C handed back.
run_child <- function(args) {
    input <- tempfile(fileext = ".rds")
    output <- tempfile(fileext = ".rds")
    errors <- tempfile(fileext = ".txt")
    on.exit(unlink(c(input, output, errors)))
    saveRDS(args, input)
    status <- system2(rscript, c(shQuote(file.path(dotc_dir, "child.R")), shQuote(lib_path),
                                 shQuote(input), shQuote(output)),
                      stdout = FALSE, stderr = errors)
    size <- file.info(errors)$size
    text <- if (size > 0) readChar(errors, size, useBytes = TRUE) else ""
    lines <- if (nzchar(text)) strsplit(text, "\r\n|\r|\n")[[1L]] else character()
    list(status = status, stderr = text, lines = lines,
         result = if (file.exists(output)) readRDS(output))
}

read_graph_file <- function(path) {
    if (file.info(path)$size == 0)
        return(data.frame(from = character(), to = character(), weight = numeric()))
    read.table(path, sep = " ", quote = "", comment.char = "",
               col.names = c("from", "to", "weight"),
               colClasses = c("character", "character", "numeric"))
}

## Pair distances as the library defines them, computed with R's own tools.
r_distances <- function(m, method) {
    n <- ncol(m)
    pearson <- function() 1 - cor(t(m))
    spearman <- function() {
        ranks <- t(apply(m, 1, rank))
        6 / ((n^2 - 1) * n) * as.matrix(dist(ranks))^2
    }
    d <- switch(method,
                pearson = pearson(),
                spearman = spearman(),
                euclidean = as.matrix(dist(m)),
                spm = (spearman() + pearson()) * 0.5,
                spgm = sqrt(pearson() * spearman()))
    dimnames(d) <- list(rownames(m), rownames(m))
    d
}

## The weight the graph file gives an edge of distance d.
r_weights <- function(d, dAll, method) {
    if (method != "euclidean") return(1 - d)
    pairs <- dAll[upper.tri(dAll)]
    low <- trunc(min(pairs))
    high <- trunc(max(pairs))
    ifelse(d == 0, 0, (d - low) / (high - low))
}

## Each gene's k nearest other genes, nearest first, as names.
r_neighbours <- function(d, k) {
    diag(d) <- Inf
    lapply(seq_len(nrow(d)), function(i) colnames(d)[order(d[i, ])[seq_len(k)]])
}

r_kth_distance <- function(d, k) {
    diag(d) <- Inf
    apply(d, 1, function(row) sort(row)[k])
}
