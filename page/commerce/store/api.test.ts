// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import { startFakeService, type FakeService } from "../../test/fakeService"
import { downloadInvoicesCsv } from "./api"

let stub: FakeService
beforeEach(async () => {
  localStorage.clear()
  stub = await startFakeService()
})
afterEach(() => stub.close())

describe("invoice export", () => {
  it("downloads the file under the app's name with only the bearer header", async () => {
    stub.route(() => ({ body: "id,total\n1,9.00\n" }))
    const clicked: string[] = []
    // jsdom has no object addresses; give the page a pair to use and check it releases what it made.
    const revoked = vi.fn()
    Object.assign(URL, { createObjectURL: () => "blob:invoice", revokeObjectURL: revoked })
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push(this.download)
    })
    await downloadInvoicesCsv("tok", 7)
    expect(clicked).toEqual(["7-invoices.csv"])
    expect(revoked).toHaveBeenCalledWith("blob:invoice")
    expect(document.querySelector("a[download]")).toBeNull()
    const [request] = stub.requests
    expect(request.path).toBe("/api/dashboard/v1/apps/7/invoices/export.csv")
    expect(request.headers.authorization).toBe("Bearer tok")
    expect(request.headers["x-corvane-device"]).toBeUndefined()
    expect(request.headers.accept).not.toBe("application/json")
    vi.restoreAllMocks()
    delete (URL as any).createObjectURL
    delete (URL as any).revokeObjectURL
  })

  it("fails with the status in the message", async () => {
    stub.route(() => ({ status: 403, body: { message: "No." } }))
    await expect(downloadInvoicesCsv("", "7")).rejects.toThrow("Failed to export invoices (403).")
    expect(stub.requests[0].headers.authorization).toBeUndefined()
  })
})
