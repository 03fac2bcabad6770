"""Tokens and Tron from the float over the real endpoints: ERC-20 balances and transfers with gas
paid in ether, TRX and USDT (TRC-20) balances, Tron transactions built and signed in the engine,
the fee estimate of a Tron withdrawal, and the daily cap counting the network fee. Fake nodes
speak the documented node APIs; every broadcast is decoded here and its signature checked
independently."""
import hashlib
import json
import sqlite3
import unittest

from engine_harness import serve_http
from ethereum_keccak import keccak256
import test_float as base
from test_float import (ETH_ADDRESS, GWEI, KEY, PASS, as_int, eth_address_of, eth_sign, recover, rlp_decode,
                        rlp_encode, sign)

B58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"


def b58check(payload):
    data = payload + hashlib.sha256(hashlib.sha256(payload).digest()).digest()[:4]
    n, out = int.from_bytes(data, "big"), ""
    while n:
        n, r = divmod(n, 58)
        out = B58[r] + out
    return "1" * (len(data) - len(data.lstrip(b"\0"))) + out


def b58decode(text):
    n = 0
    for c in text:
        n = n * 58 + B58.index(c)
    data = n.to_bytes(25, "big")
    assert hashlib.sha256(hashlib.sha256(data[:-4]).digest()).digest()[:4] == data[-4:]
    return data[:-4]


def tron_address_of(point):
    return b58check(b"\x41" + bytes.fromhex(eth_address_of(point)[2:]))


TRON_ADDRESS = b58check(b"\x41" + bytes.fromhex(ETH_ADDRESS[2:]))
USDT_TRON = "TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t"
USDC_ETH = "0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48"


def tron_sign(message):
    text = message.encode()
    digest = keccak256(b"\x19TRON Signed Message:\n" + str(len(text)).encode() + text)
    r, s, rec = sign(KEY, digest)
    return "0x" + (r.to_bytes(32, "big") + s.to_bytes(32, "big") + bytes([27 + rec])).hex()


def protobuf(data):
    """Field number → list of values (ints for varints, bytes otherwise): a tiny reader."""
    fields, i = {}, 0

    def varint():
        nonlocal i
        shift = value = 0
        while True:
            b = data[i]
            i += 1
            value |= (b & 0x7F) << shift
            shift += 7
            if b < 0x80:
                return value

    while i < len(data):
        key = varint()
        number, wire = key >> 3, key & 7
        if wire == 0:
            value = varint()
        elif wire == 2:
            size = varint()
            value, i = data[i:i + size], i + size
        else:
            raise AssertionError("unexpected wire type %d" % wire)
        fields.setdefault(number, []).append(value)
    return fields


def word(n):
    return "%064x" % n


ENERGY = 64285
BLOCK = {"number": 0x0102A3B4, "timestamp": 1_766_300_000_000}


class TronNode(base.FakeNodes):
    """A Tron HTTP API node: accounts, resources, chain parameters, the latest block, constant
    contract calls and broadcasthex, which is recorded (or refused when told to)."""
    broadcast = []
    refuse = False
    known = set()

    def do_POST(self):
        body = json.loads(self.rfile.read(int(self.headers["Content-Length"])) or b"{}")
        if self.path == "/tron/wallet/getaccount":
            who = body["address"]
            if who in TronNode.known:
                self.answer({"address": who, "balance": 50_000_000 if who != TRON_ADDRESS else 7})
            else:
                self.answer({})
        elif self.path == "/tron/wallet/getaccountresource":
            self.answer({"freeNetLimit": 600, "freeNetUsed": 500})
        elif self.path == "/tron/wallet/getchainparameters":
            self.answer({"chainParameter": [{"key": "getEnergyFee", "value": 420},
                                            {"key": "getTransactionFee", "value": 1000},
                                            {"key": "getCreateAccountFee", "value": 100000},
                                            {"key": "getCreateNewAccountFeeInSystemContract", "value": 1000000}]})
        elif self.path == "/tron/wallet/getnowblock":
            block_id = BLOCK["number"].to_bytes(8, "big") + bytes(range(24))
            self.answer({"blockID": block_id.hex(), "block_header": {"raw_data": dict(BLOCK)}})
        elif self.path == "/tron/wallet/triggerconstantcontract":
            assert body["contract_address"] == USDT_TRON, body
            if body["function_selector"] == "balanceOf(address)":
                self.answer({"result": {"result": True}, "constant_result": [word(250_000_000)]})
            else:
                self.answer({"result": {"result": True}, "energy_used": ENERGY, "constant_result": [word(1)]})
        elif self.path == "/tron/wallet/broadcasthex":
            if TronNode.refuse:
                self.answer({"result": False, "code": "SIGERROR", "message": b"validate signature error".hex()})
                return
            raw = bytes.fromhex(body["transaction"])
            TronNode.broadcast.append(raw)
            self.answer({"result": True, "txid": hashlib.sha256(protobuf(raw)[1][0]).hexdigest()})
        else:
            self.send_error(404)


class EthNode(base.FakeNodes):
    """An Ethereum JSON-RPC node holding 5000 USDC for the float; eth_sendRawTransaction recorded."""
    broadcast = []
    ether = 10**18

    def do_POST(self):
        body = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
        method, params = body.get("method"), body.get("params")
        results = {"eth_chainId": "0x1", "eth_getTransactionCount": "0x3", "eth_getBalance": hex(EthNode.ether),
                   "eth_maxPriorityFeePerGas": hex(GWEI), "eth_estimateGas": hex(60000),
                   "eth_getBlockByNumber": {"number": "0x10", "baseFeePerGas": hex(20 * GWEI)}}
        if method == "eth_call":
            call = params[0]
            assert call["data"].startswith("0x70a08231"), call
            result = "0x" + word(5_000_000_000 if call["to"].lower() == USDC_ETH else 0)
        elif method == "eth_sendRawTransaction":
            EthNode.broadcast.append(bytes.fromhex(params[0][2:]))
            result = "0x" + keccak256(bytes.fromhex(params[0][2:])).hex()
        else:
            result = results[method]
        self.answer({"jsonrpc": "2.0", "id": body["id"], "result": result})


class Handler(base.FakeNodes):
    """Both nodes on one port, told apart by their paths."""

    def do_POST(self):
        (TronNode if self.path.startswith("/tron/") else EthNode).do_POST(self)


class FloatTokens(base.Float):
    def setUp(self):
        super().setUp()
        TronNode.broadcast.clear()
        EthNode.broadcast.clear()
        TronNode.known = set()
        self.port = serve_http(self, Handler)

    def funded_float(self, rates=()):
        engine = self.open_float()
        self.post("/create", {"Passphrase": PASS})
        eth, _ = self.link(2, ETH_ADDRESS, eth_sign)
        tron, _ = self.link(3, TRON_ADDRESS, tron_sign)
        own = self.status()
        engine.stop()
        with sqlite3.connect(self.vault_path("home.sqlite")) as db:
            db.executemany("INSERT INTO settings (Propertyname, Value) VALUES (?, ?)", [
                ("FloatWallet.EthereumRpcUrl", "http://127.0.0.1:%d/rpc" % self.port),
                ("FloatWallet.TronApiUrl", "http://127.0.0.1:%d/tron/" % self.port),
            ])
            db.executemany("INSERT INTO rates (Symbol, C1, C2, Ratebid, Rateask, Lastupdate) VALUES (?, ?, ?, ?, ?, ?)",
                           rates)
        TronNode.known = {own["TronAddress"], TRON_ADDRESS}
        return self.start(), eth, tron, own

    def test_erc20_balances_and_transfers_pay_gas_in_ether_within_the_cap(self):
        engine, eth, _, own = self.funded_float([("ETHUSD", "ETH", "USD", "2000", "2001", "2026-02-01T00:00:00Z")])
        st = self.status(balances=True)
        by_asset = {b["Asset"]: b for b in st["Balances"]}
        # USDC is valued at a dollar while the vault knows no better price.
        self.assertEqual((by_asset["USDC"]["Amount"], by_asset["USDC"]["Usd"]), (5000, 5000))
        self.assertEqual(by_asset["PAXG"]["Amount"], 0)
        self.assertEqual(st["BalanceUsd"], None)  # PAXG and AVA have no price; TRX neither
        self.assertEqual([b["Asset"] for b in st["Balances"]],
                         ["ETH", "USDC", "USDT", "PAXG", "AVA", "TRX", "USDT-TRC20"])

        self.post("/withdraw", {"Asset": "USDC", "Amount": 100, "AllowlistId": eth["Id"], "Passphrase": PASS})
        raw = EthNode.broadcast[0]
        self.assertEqual(raw[0], 2)
        fields = rlp_decode(raw[1:])
        chain_id, nonce, tip, max_fee, gas, to, value, data, access, parity, r, s_ = fields
        # The node's 60 000 gas and a quarter more; the call goes to the token contract, no ether.
        self.assertEqual((as_int(chain_id), as_int(nonce), as_int(gas), as_int(value)), (1, 3, 75000, 0))
        self.assertEqual("0x" + to.hex(), USDC_ETH)
        self.assertEqual(data.hex(), "a9059cbb" + word(int(ETH_ADDRESS, 16)) + word(100_000_000))
        signer = recover(keccak256(b"\x02" + rlp_encode(fields[:9])), as_int(r), as_int(s_), as_int(parity))
        self.assertEqual(eth_address_of(signer), own["EthAddress"].lower())
        sent = self.get("/withdrawals")[0]
        self.assertEqual((sent["Asset"], sent["Amount"], sent["Fee"], sent["FeeAsset"]), ("USDC", "100", "0.001575", "ETH"))
        self.assertEqual(sent["TxHash"], "0x" + keccak256(raw).hex())

        # $100 and $3.15 of gas are counted: 895 USDC fits what the amount alone left, not with its fee.
        over = self.post("/withdraw", {"Asset": "USDC", "Amount": 895, "AllowlistId": eth["Id"], "Passphrase": PASS},
                         expect=409)
        self.assertEqual(over["code"], "float.over_cap")
        self.assertIn("$896.85 left today", over["detail"])
        more = self.post("/withdraw", {"Asset": "USDC", "Amount": 6000, "AllowlistId": eth["Id"], "Passphrase": PASS},
                         expect=409)
        self.assertEqual(more["code"], "float.insufficient_token")
        # Too little ether for the gas: refused before signing.
        EthNode.ether = 10**12
        poor = self.post("/withdraw", {"Asset": "USDC", "Amount": 1, "AllowlistId": eth["Id"], "Passphrase": PASS},
                         expect=409)
        EthNode.ether = 10**18
        self.assertEqual((poor["code"], poor["params"]["coin"]), ("float.insufficient_fee", "ETH"))
        self.assertEqual(len(EthNode.broadcast), 1)
        # The cap counts the fee in TRX, whose price this vault does not know: nothing is sent.
        tron_entry = [e for e in self.get("/allowlist") if e["Chain"] == 3][0]
        unpriced = self.post("/withdraw", {"Asset": "USDT-TRC20", "Amount": 1, "AllowlistId": tron_entry["Id"],
                                           "Passphrase": PASS}, expect=409)
        self.assertEqual((unpriced["code"], unpriced["params"]["coin"]), ("float.no_price", "TRX"))
        self.assertEqual(TronNode.broadcast, [])
        # Tokens only pay out on their own chain.
        self.assertEqual(self.post("/withdraw", {"Asset": "USDT-TRC20", "Amount": 1, "AllowlistId": eth["Id"],
                                                 "Passphrase": PASS}, expect=400)["code"], "float.destination_unknown")
        engine.stop()
        self.assertNotIn(PASS, "\n".join(engine.lines))

    def decode_tron(self, raw, own):
        tx = protobuf(raw)
        raw_data, signature = tx[1][0], tx[2][0]
        fields = protobuf(raw_data)
        self.assertEqual(fields[1][0], BLOCK["number"].to_bytes(8, "big")[6:])
        self.assertEqual(fields[4][0], bytes(range(24))[:8])
        self.assertEqual(fields[8][0], BLOCK["timestamp"] + 60_000)
        self.assertGreaterEqual(fields[14][0], BLOCK["timestamp"])
        contract = protobuf(fields[11][0])
        any_ = protobuf(contract[2][0])
        digest = hashlib.sha256(raw_data).digest()
        self.assertEqual(len(signature), 65)
        signer = recover(digest, int.from_bytes(signature[:32], "big"), int.from_bytes(signature[32:64], "big"),
                         signature[64] - 27)
        self.assertEqual(tron_address_of(signer), own["TronAddress"])
        return fields, contract[1][0], any_[1][0].decode(), protobuf(any_[2][0]), digest.hex()

    def test_tron_balances_estimates_and_transfers_built_in_the_engine(self):
        engine, _, tron, own = self.funded_float([("TRXUSD", "TRX", "USD", "0.25", "0.26", "2026-02-01T00:00:00Z")])
        st = self.status(balances=True)
        self.assertTrue(st["TronEnabled"])
        by_asset = {b["Asset"]: b for b in st["Balances"]}
        self.assertEqual((by_asset["TRX"]["Amount"], by_asset["TRX"]["Usd"]), (50, 12.5))
        self.assertEqual((by_asset["USDT-TRC20"]["Amount"], by_asset["USDT-TRC20"]["Usd"]), (250, 250))

        # USDT: energy from the constant call at 420 sun, and the bandwidth the free allowance
        # (100 bytes left) cannot cover at 1000 sun a byte.
        estimate = self.post("/withdraw/estimate", {"Asset": "USDT-TRC20", "Amount": 10, "AllowlistId": tron["Id"]})
        self.assertEqual(estimate["Energy"], ENERGY)
        self.assertEqual(estimate["ActivationTrx"], 0)
        self.assertEqual(estimate["Warnings"], [])
        bandwidth_trx = estimate["FeeTrx"] - ENERGY * 420 / 1e6
        self.assertGreater(bandwidth_trx, 0.2)
        self.assertLess(bandwidth_trx, 0.5)

        self.post("/withdraw", {"Asset": "USDT-TRC20", "Amount": 10, "AllowlistId": tron["Id"], "Passphrase": PASS})
        fields, kind, type_url, call, txid = self.decode_tron(TronNode.broadcast[0], own)
        self.assertEqual((kind, type_url), (31, "type.googleapis.com/protocol.TriggerSmartContract"))
        self.assertEqual(call[1][0], b58decode(own["TronAddress"]))
        self.assertEqual(call[2][0], b58decode(USDT_TRON))
        self.assertEqual(call[4][0].hex(), "a9059cbb" + word(int(ETH_ADDRESS, 16)) + word(10_000_000))
        self.assertEqual(fields[18][0], ENERGY * 125 // 100 * 420)
        bytes_used = len(TronNode.broadcast[0]) + 64
        sent = self.get("/withdrawals")[0]
        self.assertEqual((sent["Asset"], sent["Amount"], sent["FeeAsset"], sent["Chain"]), ("USDT-TRC20", "10", "TRX", 3))
        sun = ENERGY * 420 + bytes_used * 1000
        self.assertEqual(sent["Fee"], ("%d.%06d" % divmod(sun, 10**6)).rstrip("0").rstrip("."))
        self.assertEqual(sent["TxHash"], txid)

        # TRX to an address that has no account yet: it is activated, which burns 1.1 TRX more.
        TronNode.known.discard(TRON_ADDRESS)
        estimate = self.post("/withdraw/estimate", {"Asset": "TRX", "Amount": 5, "AllowlistId": tron["Id"]})
        self.assertEqual((estimate["FeeTrx"], estimate["Energy"], estimate["ActivationTrx"]), (0, 0, 1.1))
        self.post("/withdraw", {"Asset": "TRX", "Amount": 5, "AllowlistId": tron["Id"], "Passphrase": PASS})
        fields, kind, type_url, transfer, _ = self.decode_tron(TronNode.broadcast[1], own)
        self.assertEqual((kind, type_url), (1, "type.googleapis.com/protocol.TransferContract"))
        self.assertEqual((transfer[2][0], transfer[3][0]), (b58decode(TRON_ADDRESS), 5_000_000))
        self.assertNotIn(18, fields)
        self.assertEqual(self.get("/withdrawals")[0]["Fee"], "1.1")

        # More TRX than the float holds besides the fee: a warning in the estimate, a refusal to send.
        estimate = self.post("/withdraw/estimate", {"Asset": "TRX", "Amount": 49.5, "AllowlistId": tron["Id"]})
        self.assertEqual(len(estimate["Warnings"]), 1)
        self.assertEqual(self.post("/withdraw", {"Asset": "TRX", "Amount": 49.5, "AllowlistId": tron["Id"],
                                                 "Passphrase": PASS}, expect=409)["code"], "float.insufficient")
        # A node that refuses the transaction: its reason shown, nothing recorded.
        TronNode.refuse = True
        refused = self.post("/withdraw", {"Asset": "TRX", "Amount": 1, "AllowlistId": tron["Id"], "Passphrase": PASS},
                            expect=409)
        TronNode.refuse = False
        self.assertEqual(refused["code"], "float.node_refused")
        self.assertIn("validate signature error", refused["detail"])
        self.assertEqual(len(self.get("/withdrawals")), 2)
        # Estimates are for Tron only, and need an active destination of the coin's chain.
        self.assertEqual(self.post("/withdraw/estimate", {"Asset": "USDC", "Amount": 1, "AllowlistId": tron["Id"]},
                                   expect=400)["code"], "float.destination_unknown")


# Only this file's cases: the float's own cases run in their file.
for _name in dir(base.Float):
    if _name.startswith("test_"):
        setattr(FloatTokens, _name, None)

if __name__ == "__main__":
    unittest.main()
