// The set-up most view tests share: every test starts with empty page storage and a fresh fake
// service; afterwards what it drew is removed and the service is stopped.
//   let service: FakeService
//   serviceForEachTest((started) => (service = started))
import { cleanup } from "@testing-library/preact"
import { afterEach, beforeEach } from "vitest"
import { startFakeService, type FakeService } from "./fakeService"

export function serviceForEachTest(use: (service: FakeService) => void): void {
  let service: FakeService | null = null
  beforeEach(async () => {
    localStorage.clear()
    service = await startFakeService()
    use(service)
  })
  afterEach(async () => {
    cleanup()
    await service?.close()
    service = null
  })
}
