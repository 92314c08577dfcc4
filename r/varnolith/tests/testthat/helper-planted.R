## nGroups groups of groupSize genes (the first rows) that follow a shared
## profile with a little noise; the other genes are independent noise.
planted_matrix <- function(nGenes = 150, nSamples = 12, nGroups = 2, groupSize = 8,
                           noise = 0.3, seed = 11) {
    set.seed(seed)
    m <- matrix(rnorm(nGenes * nSamples, sd = 2), nGenes, nSamples,
                dimnames = list(paste0("g", seq_len(nGenes)), paste0("s", seq_len(nSamples))))
    for (group in seq_len(nGroups)) {
        rows <- (group - 1) * groupSize + seq_len(groupSize)
        m[rows, ] <- rep(rnorm(nSamples, sd = 2), each = groupSize) +
            matrix(rnorm(groupSize * nSamples, sd = noise), groupSize, nSamples)
    }
    m
}
