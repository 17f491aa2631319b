"""StarOffice Calc documents (.sdc) read through the sdcfilter host.

    import sdcfilter
    with sdcfilter.open("budget.sdc") as doc:
        doc.sheet_names
    frame = sdcfilter.read_sdc("budget.sdc", sheet_name="Budget")

``sdcfilter.dask`` spreads whole archives over a Dask cluster."""

from ._native import VERSION as __version__  # the project's version, as `sdcfilter --version` prints it
from .document import Document, Sheet, open  # noqa: A004 - the package's open
from .errors import (DamagedDocument, DamageWarning, Error, NoSheet, NotACompoundFile, NotAStarCalcDocument,
                     ProtectedDocument)
from .frames import read_sdc

__all__ = ["open", "read_sdc", "Document", "Sheet", "Error", "NotACompoundFile", "NotAStarCalcDocument",
           "NoSheet", "ProtectedDocument", "DamagedDocument", "DamageWarning", "__version__"]
