## What a user does with a varnolith_result: print it, summarise it, and
## draw the diagnostic figure of the command-line tool.

print.varnolith_result <- function(x, ...) {
    a <- x$arguments
    cat(sprintf("varnolith result (method \"%s\", k = %d, fdr = %s%%, %s null, seed = %d)\n",
                a$method, a$k, format(a$fdr), a$null, x$seed))
    cat(sprintf("  genes in:       %d (%d samples)\n", a$nGenes, a$nSamples))
    cat(sprintf("  genes selected: %d (cut-off %s, estimated FDR %s %% at the cut-off)\n", length(x$selected),
                format(x$cutOff, digits = 6), format(x$fdrAtCutOff, digits = 3)))
    cat(sprintf("  edges:          %d%s\n", nrow(x$graph),
                if (is.null(a$graphFile)) "" else sprintf(" (graph file %s)", a$graphFile)))
    if (length(x$selected)) {
        head <- x$selected[seq_len(min(6L, length(x$selected)))]
        more <- if (length(x$selected) > 6L) " ..." else ""
        cat("  selected:       ", paste(head, collapse = " "), more, "\n", sep = "")
    }
    if (!is.null(x$frequencies) && length(x$selected))
        cat(sprintf("  frequency over %d halves, selected genes: median %s\n",
                    length(x$replicateCounts), format(stats::median(x$frequencies[x$selected]))))
    invisible(x)
}

summary.varnolith_result <- function(object, ...) {
    a <- object$arguments
    kth <- object$kthDistance
    structure(
        list(arguments = a,
             seed = object$seed,
             nGenes = a$nGenes,
             nSelected = length(object$selected),
             nExtra = length(object$extra),
             nMissing = sum(!is.finite(kth)),
             nEdges = nrow(object$graph),
             cutOff = object$cutOff,
             fdrAtCutOff = object$fdrAtCutOff,
             kthSelected = stats::quantile(kth[object$isSelected], na.rm = TRUE),
             kthAll = stats::quantile(kth[is.finite(kth)], na.rm = TRUE),
             nullPairs = object$nullPairs,
             frequencies = object$frequencies,
             replicateCounts = object$replicateCounts,
             nullMedian = if (length(object$nullKth)) stats::median(object$nullKth[is.finite(object$nullKth)]) else NA_real_),
        class = "summary.varnolith_result")
}

print.summary.varnolith_result <- function(x, ...) {
    a <- x$arguments
    cat(sprintf("Density filter, method \"%s\", k = %d, %s null with %d simulations (pool %s), seed %d\n",
                a$method, a$k, a$null, a$nSimulations, format(a$pool), x$seed))
    cat(sprintf("%d of %d genes selected at an FDR limit of %s %%; %d extra genes\n",
                x$nSelected, x$nGenes, format(a$fdr), x$nExtra))
    cat(sprintf("Cut-off on the k-th neighbour distance: %s (estimated FDR %s %% at the cut-off: the largest q-value of the core genes)\n",
                format(x$cutOff, digits = 6), format(x$fdrAtCutOff, digits = 4)))
    if (x$nMissing)
        cat(sprintf("%d genes have no defined k-th neighbour distance (missing values)\n", x$nMissing))
    cat(sprintf("The null rests on %s pair distances; its median k-th distance is %s\n",
                format(x$nullPairs, big.mark = ","), format(x$nullMedian, digits = 6)))
    if (!is.null(x$frequencies)) {
        counts <- x$replicateCounts
        cat(sprintf("%d halves of %d samples selected %d to %d genes (median %s, sd %s %% of the mean)\n",
                    length(counts), a$nSamples %/% 2L, min(counts), max(counts),
                    format(stats::median(counts)),
                    format(if (length(counts) > 1L) 100 * stats::sd(counts) / mean(counts) else 0,
                           digits = 3)))
        if (a$minFrequency > 0)
            cat(sprintf("The selection keeps the core genes chosen in at least %s of the halves\n",
                        format(a$minFrequency)))
    }
    cat("k-th neighbour distance, all genes:\n")
    print(x$kthAll, digits = 4)
    if (x$nSelected) {
        cat("k-th neighbour distance, selected genes:\n")
        print(x$kthSelected, digits = 4)
    }
    cat(sprintf("Graph: %d edges among the selected genes\n", x$nEdges))
    invisible(x)
}

## The right axis of the plot: from 0 to the curve's largest estimate, so
## that no part of the curve is cut off, and at least to a little above
## the limit, so that its line stands clear of the top when the curve stays
## low.
fdr_axis_limits <- function(fdrCurve, limit) {
    finite <- fdrCurve[is.finite(fdrCurve)]
    c(0, max(4 * limit, 10, finite))
}

## The tool's figure: the observed and null k-th distances against the rank
## of the gene (log axis), the cut-off, and the estimated FDR on the right
## axis with its limit. Beyond ten simulations the null is drawn as its
## median and its 5-95 % band.
plot.varnolith_result <- function(x, main = NULL, ...) {
    observed <- x$observedKth
    n <- length(observed)
    rank <- seq_len(n)
    null <- x$nullKth
    colours <- c(observed = "#1f4e99", null = "#8c8c8c", fdr = "#c0392b", cutOff = "#2e7d32")
    a <- x$arguments
    if (is.null(main))
        main <- sprintf("%d of %d genes selected (%s, k = %d)",
                        length(x$selected), n, a$method, a$k)

    values <- c(observed, null)
    values <- values[is.finite(values)]
    ylim <- if (length(values)) range(values) else c(0, 1)
    old <- graphics::par(mar = c(5, 4.5, 4, 4.5) + 0.1)
    on.exit(graphics::par(old))
    graphics::plot(rank, rep(NA_real_, n), ylim = ylim, log = "x", type = "n",
                   xlab = "Rank of the gene by its k-th neighbour distance (log scale)",
                   ylab = "k-th neighbour distance", main = main, ...)
    if (nrow(null) > 10L) {
        band <- apply(null, 2L, stats::quantile, probs = c(0.05, 0.5, 0.95), na.rm = TRUE,
                      names = FALSE)
        keep <- is.finite(band[1L, ]) & is.finite(band[3L, ])
        graphics::polygon(c(rank[keep], rev(rank[keep])), c(band[1L, keep], rev(band[3L, keep])),
                          col = grDevices::adjustcolor(colours[["null"]], 0.3), border = NA)
        graphics::lines(rank, band[2L, ], col = colours[["null"]], lwd = 1.5)
    } else if (nrow(null)) {
        for (s in seq_len(nrow(null))) graphics::lines(rank, null[s, ], col = colours[["null"]])
    }
    graphics::lines(rank, observed, col = colours[["observed"]], lwd = 2)
    graphics::abline(h = x$cutOff, col = colours[["cutOff"]], lty = 2)
    if (x$nConserved > 0L) graphics::abline(v = x$nConserved, col = colours[["cutOff"]], lty = 3)

    fdr <- x$fdrCurve
    graphics::par(new = TRUE)
    graphics::plot(rank, fdr, type = "l", log = "x", col = colours[["fdr"]], lwd = 1.8,
                   ylim = fdr_axis_limits(fdr, a$fdr), axes = FALSE, xlab = "", ylab = "")
    graphics::abline(h = a$fdr, col = colours[["fdr"]], lty = 2)
    graphics::axis(4, col.axis = colours[["fdr"]])
    graphics::mtext("Estimated FDR (%)", side = 4, line = 3, col = colours[["fdr"]])
    graphics::legend("topleft", bty = "n", cex = 0.85,
                     legend = c("observed k-th distance",
                                if (nrow(null) > 10L) "null median and 5-95 % band" else "null k-th distances",
                                sprintf("cut-off %s", format(x$cutOff, digits = 4)),
                                "estimated FDR (right axis)",
                                sprintf("FDR limit %s %%", format(a$fdr))),
                     col = colours[c("observed", "null", "cutOff", "fdr", "fdr")],
                     lty = c(1, 1, 2, 1, 2), lwd = c(2, 1, 1, 1.8, 1))
    invisible(x)
}
