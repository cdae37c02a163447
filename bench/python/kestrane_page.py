"""import kestrane and one one-page render, as a fresh interpreter does it. Usage: TEMPLATE OUT"""
import sys
from decimal import Decimal

import kestrane

kestrane.render(sys.argv[1], sys.argv[2], params={"ORDER": "10452", "CUSTOMER": "Ada Lovelace", "SHOP": "Kestrane"},
                data={"LINES": [{"SKU": f"A{i}", "QTY": i, "PRICE": Decimal(i) * Decimal("9.50")} for i in range(1, 11)]})
