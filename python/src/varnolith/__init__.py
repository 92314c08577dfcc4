"""Gene selection by the density of neighbourhoods.

`dbf` runs the Varnolith density filter on a numpy array, a pandas
DataFrame or an AnnData object and returns a `Result`. pandas, anndata,
scipy, matplotlib and tqdm are optional; the package needs only numpy.
"""

from ._varnolith import __version__
from ._dbf import dbf
from ._result import Result

__all__ = ["dbf", "Result", "__version__"]
