library(testthat)
library(varnolith)

## Under R CMD check --as-cran a package may use two cores at most.
if (nzchar(Sys.getenv("_R_CHECK_LIMIT_CORES_"))) options(varnolith.threads = 2)

test_check("varnolith")
