"""StarOffice Calc documents (.sdc) read through the sdcfilter host.

    import sdcfilter
    doc = sdcfilter.open("budget.sdc")
    frame = sdcfilter.read_sdc("budget.sdc", sheet_name="Budget")

``sdcfilter.dask`` spreads whole archives over a Dask cluster."""

from .document import Document, Sheet, open  # noqa: A004 - the package's open
from .errors import (DamagedDocument, Error, NoSheet, NotACompoundFile, NotAStarCalcDocument,
                     ProtectedDocument)
from .frames import read_sdc

__all__ = ["open", "read_sdc", "Document", "Sheet", "Error", "NotACompoundFile", "NotAStarCalcDocument",
           "NoSheet", "ProtectedDocument", "DamagedDocument"]
